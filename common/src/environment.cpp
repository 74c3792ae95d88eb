#include "vantorel/common/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace vantorel::common {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> password_database_home() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

}  // namespace

Environment::Environment(Variables variables, std::optional<fs::path> account_home)
    : variables_(std::move(variables)), account_home_(std::move(account_home)) {}

Environment Environment::of_this_process() {
    Variables variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // The first of a name given twice is the one getenv would have found.
        if (equals != std::string_view::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return Environment(std::move(variables), password_database_home());
}

std::vector<std::string> child_environment_entries(const Environment::Variables& variables,
                                                   const Environment::Variables& additions) {
    std::vector<std::string> entries;
    entries.reserve(variables.size() + additions.size());
    for (const auto& [name, value] : variables) {
        if (!additions.contains(name)) entries.push_back(name + "=" + value);
    }
    for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
    return entries;
}

std::optional<std::string_view> Environment::value(std::string_view name) const {
    const auto found = variables_.find(std::string(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second;
}

std::optional<fs::path> Environment::absolute_path(std::string_view name) const {
    const auto text = value(name);
    if (!text || !text->starts_with('/')) return std::nullopt;
    return fs::path(*text);
}

}  // namespace vantorel::common
