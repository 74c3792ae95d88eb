#include "vantorel/common/locations.hpp"

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

namespace vantorel::common {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "Vantorel";

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::optional<fs::path> home_of(const Environment& environment) {
    if (auto home = environment.absolute_path("HOME")) return home;
    if (const auto& account = environment.account_home(); account && account->is_absolute()) return account;
    return std::nullopt;
}

std::optional<fs::path> xdg_folder(const Environment& environment, const char* variable,
                                   const std::optional<fs::path>& home, const char* fallback_in_home) {
    if (auto named = environment.absolute_path(variable)) return named;
    if (home) return *home / fallback_in_home;
    return std::nullopt;
}

std::vector<fs::path> system_data_folders_of(const Environment& environment) {
    std::vector<fs::path> folders;
    std::string_view rest = environment.value("XDG_DATA_DIRS").value_or("");
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (part.starts_with('/')) folders.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

// The checkout's root as its socket's name reads it: a root that cannot be resolved (a folder
// on the way that may not be read, a loop of links) is only normalised.
std::string resolved_checkout_root(const fs::path& checkout_root) {
    std::error_code error;
    fs::path root = fs::absolute(checkout_root, error);
    if (!error) root = fs::weakly_canonical(root, error);
    if (error) root = checkout_root.lexically_normal();
    std::string text = root.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<fs::path> inside(const std::optional<fs::path>& folder, const fs::path& name) {
    if (!folder) return std::nullopt;
    return *folder / name;
}

}  // namespace

Locations Locations::of(const Environment& environment) {
    auto home = home_of(environment);
    return Locations{
        .home = home,
        .data_home = xdg_folder(environment, "XDG_DATA_HOME", home, ".local/share"),
        .config_home = xdg_folder(environment, "XDG_CONFIG_HOME", home, ".config"),
        .state_home = xdg_folder(environment, "XDG_STATE_HOME", home, ".local/state"),
        .cache_home = xdg_folder(environment, "XDG_CACHE_HOME", home, ".cache"),
        .runtime_folder = environment.absolute_path("XDG_RUNTIME_DIR"),
        .system_data_folders = system_data_folders_of(environment),
    };
}

std::vector<fs::path> Locations::data_search_folders() const {
    std::vector<fs::path> folders;
    if (data_home) folders.push_back(*data_home);
    folders.insert(folders.end(), system_data_folders.begin(), system_data_folders.end());
    return folders;
}

std::optional<fs::path> Locations::data_folder() const {
    return inside(data_home, kFolder);
}

std::optional<fs::path> Locations::installed_socket() const {
    return inside(data_folder(), "vantorel.sock");
}

std::optional<fs::path> Locations::config_folder() const {
    return inside(config_home, kFolder);
}

std::optional<fs::path> Locations::log_folder() const {
    return inside(state_home, kFolder);
}

std::optional<fs::path> Locations::development_socket_folder() const {
    return inside(cache_home, fs::path(kFolder) / "DevSockets");
}

std::optional<fs::path> Locations::development_socket(const fs::path& checkout_root) const {
    const auto folder = development_socket_folder();
    if (!folder) return std::nullopt;
    return *folder / development_socket_name(resolved_checkout_root(checkout_root));
}

std::string development_socket_name(std::string_view checkout_root) {
    return fmt::format("{:016x}.sock", fnv1a_64(checkout_root));
}

}  // namespace vantorel::common
