// The facts of the process's surroundings that decide where things live and how a program is
// tuned: its variables, and the home folder the password database gives the user. Each program
// reads them once, at the start of main, and hands the value down; tests build their own.
// Threading: an immutable value, read from any thread; of_this_process reads the process's
// variables, so call it before any thread that could change them starts.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::common {

class Environment {
public:
    using Variables = std::map<std::string, std::string>;

    // The variables as given and no home folder from the password database: what a test builds.
    explicit Environment(Variables variables = {}, std::optional<std::filesystem::path> account_home = std::nullopt);

    // This process's variables and the effective user's home folder from the password database.
    [[nodiscard]] static Environment of_this_process();

    // The variable as set, empty included; nothing when it is unset.
    [[nodiscard]] std::optional<std::string_view> value(std::string_view name) const;
    // The variable when it holds an absolute path, else nothing.
    [[nodiscard]] std::optional<std::filesystem::path> absolute_path(std::string_view name) const;

    [[nodiscard]] const Variables& variables() const noexcept { return variables_; }
    // The password database's home folder for the user, when it has one.
    [[nodiscard]] const std::optional<std::filesystem::path>& account_home() const noexcept { return account_home_; }

private:
    Variables variables_;
    std::optional<std::filesystem::path> account_home_;
};

// What a child process started from handed-down `variables` is given, as "NAME=value" entries:
// the variables, with `additions` added or in place of those of the same name.
[[nodiscard]] std::vector<std::string> child_environment_entries(const Environment::Variables& variables,
                                                                 const Environment::Variables& additions = {});

}  // namespace vantorel::common
