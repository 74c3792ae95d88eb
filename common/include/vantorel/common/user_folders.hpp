// The user's own folders as the environment names them: an XDG variable counts only when it
// holds an absolute path, and the home folder falls back to the password database.
// Threading: pure functions over the process environment.
#pragma once

#include <filesystem>
#include <optional>

namespace vantorel::common {

// The value of `name` when it is an absolute path, else none.
[[nodiscard]] std::optional<std::filesystem::path> absolute_environment_path(const char* name);

// `$HOME` when absolute, else the user's entry in the password database; empty when neither.
[[nodiscard]] std::filesystem::path user_home_directory();

// `variable` when absolute, else `fallback_under_home` inside the home folder.
[[nodiscard]] std::filesystem::path xdg_folder(const char* variable, const char* fallback_under_home);

}  // namespace vantorel::common
