// The daemon's readings of the Environment main read, the inputs start-up turns into state.
// Threading: pure functions over values; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/environment.hpp"

namespace vantorel::daemon {

// The variable as set; absent or not UTF-8 gives nothing.
[[nodiscard]] std::optional<std::string> env_text(const common::Environment& environment, std::string_view name);
// A plain unsigned decimal: an optional "+", ASCII digits only, at most `max`.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) noexcept;

// The variable as trimmed text; absent, not UTF-8, or empty after trimming gives nothing.
[[nodiscard]] std::optional<std::string> env_nonempty(const common::Environment& environment, std::string_view name);

inline constexpr std::chrono::seconds kDefaultCaptureInterval{10};

// VANTOREL_CAPTURE_INTERVAL_SECONDS: an optional "+" and ASCII digits, at least 1, no overflow;
// anything else (0 included, which no capture loop can run on) gives the default of 10 s.
[[nodiscard]] std::chrono::seconds capture_interval_from(std::optional<std::string_view> raw) noexcept;
[[nodiscard]] std::chrono::seconds capture_interval_from_environment(const common::Environment& environment);
// The capture interval in whole milliseconds; 10000 when it does not fit.
[[nodiscard]] std::int64_t capture_interval_ms(std::chrono::seconds interval) noexcept;

// Where a helper program is run from: the variable's value when it names an absolute path,
// else `file_name` beside the running executable. Nothing is ever resolved against the
// working directory; a relative value is ignored with a warning on standard error.
[[nodiscard]] std::filesystem::path resolve_helper_path(const common::Environment& environment,
                                                        std::string_view variable, std::string_view file_name);

// The helper and worker programs the daemon starts (VANTOREL_CAPTURE_SHIM,
// VANTOREL_MODEL_WORKER, VANTOREL_NATIVE_MODEL_WORKER, VANTOREL_MLX_WORKER), each through
// resolve_helper_path.
struct HelperPaths {
    std::filesystem::path capture_shim;
    std::filesystem::path model_worker;
    std::filesystem::path native_model_worker;
    std::filesystem::path mlx_worker;
};
[[nodiscard]] HelperPaths resolve_helper_paths(const common::Environment& environment);

// The directory of the running executable (/proc/self/exe), when it can be read.
[[nodiscard]] std::optional<std::filesystem::path> executable_directory();

}  // namespace vantorel::daemon
