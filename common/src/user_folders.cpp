#include "vantorel/common/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantorel::common {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') return std::nullopt;
    return fs::path(value);
}

fs::path user_home_directory() {
    if (auto home = absolute_environment_path("HOME")) return *home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return fs::path(found->pw_dir);
    }
    return {};
}

fs::path xdg_folder(const char* variable, const char* fallback_under_home) {
    if (auto named = absolute_environment_path(variable)) return *named;
    return user_home_directory() / fallback_under_home;
}

}  // namespace vantorel::common
