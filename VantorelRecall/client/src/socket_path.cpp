#include "vantorel/recall_client/socket_path.hpp"

#include <system_error>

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
    return (cacheDirectory / "Vantorel" / "DevSockets" / common::development_socket_name(text)).native();
}

}  // namespace vantorel::recall_client::VantorelSocketPath
