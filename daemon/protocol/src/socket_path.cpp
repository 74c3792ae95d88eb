#include "vantorel/protocol/socket_path.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vantorel::protocol {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildBinFolder = "bin";
constexpr std::string_view kBuildFolderPrefix = "build";
// The top-level CMakeLists.txt of this project declares it under this name.
constexpr std::string_view kProjectDeclaration = "project(Vantorel";

bool names_project_checkout(const fs::path& root) {
    std::ifstream file(root / "CMakeLists.txt");
    if (!file) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find(kProjectDeclaration) != std::string::npos;
}

}  // namespace

std::expected<fs::path, ProtocolError> installed_socket_path(const common::Locations& locations) {
    if (auto socket = locations.installed_socket()) return *socket;
    return std::unexpected(
        ProtocolError{ProtocolErrorKind::Io, "could not resolve the data directory; set VANTOREL_SOCKET"});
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

std::expected<fs::path, ProtocolError> default_socket_path(const common::Environment& environment) {
    if (const auto explicit_path = environment.value("VANTOREL_SOCKET"); explicit_path && !explicit_path->empty()) {
        return fs::path(*explicit_path);
    }
    const auto locations = common::Locations::of(environment);
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (auto root = checkout_root_of_build(executable)) {
            if (auto path = locations.development_socket(*root)) return *path;
        }
    }
    return installed_socket_path(locations);
}

}  // namespace vantorel::protocol
