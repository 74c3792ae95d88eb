#include "vantorel/protocol/socket_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppFolder = "Vantorel";
constexpr std::string_view kDevSocketFolder = "DevSockets";
constexpr std::string_view kInstalledSocketName = "vantorel.sock";
constexpr std::string_view kBuildBinFolder = "bin";
constexpr std::string_view kBuildFolderPrefix = "build";
// The top-level CMakeLists.txt of this project declares it under this name.
constexpr std::string_view kProjectDeclaration = "project(Vantorel";

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> home_directory() {
    if (auto home = non_empty_env("HOME")) return fs::path(*home);
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

// An XDG base directory: the variable when it holds an absolute path, else `fallback` under home.
std::optional<fs::path> xdg_directory(const char* variable, const fs::path& fallback) {
    if (auto value = non_empty_env(variable)) {
        fs::path path(*value);
        if (path.is_absolute()) return path;
    }
    auto home = home_directory();
    if (!home) return std::nullopt;
    return *home / fallback;
}

bool names_project_checkout(const fs::path& root) {
    std::ifstream file(root / "CMakeLists.txt");
    if (!file) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find(kProjectDeclaration) != std::string::npos;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::expected<fs::path, ProtocolError> default_data_directory() {
    auto data_home = xdg_directory("XDG_DATA_HOME", fs::path(".local") / "share");
    if (!data_home) {
        return std::unexpected(
            ProtocolError{ProtocolErrorKind::Io, "could not resolve the data directory; set VANTOREL_SOCKET"});
    }
    return *data_home / kAppFolder;
}

std::expected<fs::path, ProtocolError> installed_socket_path() {
    auto data_dir = default_data_directory();
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    return *data_dir / kInstalledSocketName;
}

std::optional<fs::path> development_socket_path(const fs::path& checkout_root) {
    std::error_code error;
    fs::path root = fs::canonical(checkout_root, error);
    if (error) root = checkout_root;
    const std::string text = common::decode_utf8_lossy(root.native());
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t hash = fnv1a_64(text);
    std::string file_name(16, '0');
    for (std::size_t i = 16; i-- > 0; hash >>= 4) file_name[i] = kHex[hash & 0xF];
    file_name += ".sock";
    auto cache_home = xdg_directory("XDG_CACHE_HOME", ".cache");
    if (!cache_home) return std::nullopt;
    return *cache_home / kAppFolder / kDevSocketFolder / file_name;
}

std::optional<fs::path> checkout_root_of_build(const fs::path& executable) {
    const fs::path bin_dir = executable.parent_path();
    if (bin_dir.filename() != kBuildBinFolder) return std::nullopt;
    const fs::path build_dir = bin_dir.parent_path();
    if (!build_dir.filename().native().starts_with(kBuildFolderPrefix)) return std::nullopt;
    fs::path root = build_dir.parent_path();
    if (root.empty() || root == build_dir || !names_project_checkout(root)) return std::nullopt;
    return root;
}

std::expected<fs::path, ProtocolError> default_socket_path() {
    if (auto explicit_path = non_empty_env("VANTOREL_SOCKET")) return fs::path(*explicit_path);
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (auto root = checkout_root_of_build(executable)) {
            if (auto path = development_socket_path(*root)) return *path;
        }
    }
    return installed_socket_path();
}

}  // namespace vantorel::protocol
