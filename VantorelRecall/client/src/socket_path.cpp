#include "vantorel/recall_client/socket_path.hpp"

#include <system_error>

#include <fmt/format.h>

namespace vantorel::recall_client::VantorelSocketPath {

namespace fs = std::filesystem;

std::string clientDefault(const common::Environment& environment) {
    if (const auto explicit_path = environment.value("VANTOREL_SOCKET")) return std::string(*explicit_path);
    // The runtime folder is the user's own (0700); the daemon's own folder inside it is too.
    if (const auto runtime = common::Locations::of(environment).runtime_folder)
        return (*runtime / "vantorel" / "vantorel-v0.sock").native();
    return {};
}

std::string development(const fs::path& repoRoot, const common::Locations& locations) {
    return development(repoRoot, locations.cache_home.value_or(fs::path()));
}

std::string development(const fs::path& repoRoot, const fs::path& cacheDirectory) {
    std::error_code error;
    fs::path root = fs::weakly_canonical(fs::absolute(repoRoot, error), error);
    if (error) root = repoRoot.lexically_normal();
    std::string text = root.native();
    // A root given with a trailing separator names the same folder.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::string file_name = fmt::format("{:016x}.sock", fnv1a64(text));
    return (cacheDirectory / "Vantorel" / "DevSockets" / file_name).native();
}

std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace vantorel::recall_client::VantorelSocketPath
