#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/runtime/environment.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::daemon {

std::optional<std::string> env_text(const common::Environment& environment, std::string_view name) {
    const auto raw = environment.value(name);
    if (!raw || !common::is_valid_utf8(*raw)) return std::nullopt;
    return std::string(*raw);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view digits, std::uint64_t max) noexcept {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> env_nonempty(const common::Environment& environment, std::string_view name) {
    const auto text = env_text(environment, name);
    if (!text) return std::nullopt;
    std::string trimmed(common::trim_white_space(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::chrono::seconds capture_interval_from(std::optional<std::string_view> raw) noexcept {
    if (!raw) return kDefaultCaptureInterval;
    const auto parsed = parse_unsigned(*raw, std::numeric_limits<std::uint64_t>::max());
    if (!parsed) return kDefaultCaptureInterval;
    const std::uint64_t value = *parsed;
    // The capture loop adds the period to the clock; a period of 0 or one that cannot be a
    // duration is not usable, so it falls back like any other unusable value.
    constexpr std::uint64_t longest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (value == 0 || value > longest) return kDefaultCaptureInterval;
    return std::chrono::seconds(static_cast<std::int64_t>(value));
}

std::chrono::seconds capture_interval_from_environment(const common::Environment& environment) {
    return capture_interval_from(env_text(environment, "VANTOREL_CAPTURE_INTERVAL_SECONDS"));
}

std::int64_t capture_interval_ms(std::chrono::seconds interval) noexcept {
    const auto seconds = interval.count();
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / 1000) return 10000;
    return static_cast<std::int64_t>(seconds) * 1000;
}

std::optional<std::filesystem::path> executable_directory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::filesystem::path resolve_helper_path(const common::Environment& environment, std::string_view variable,
                                          std::string_view file_name) {
    if (const auto value = env_text(environment, variable); value && !value->empty()) {
        std::filesystem::path path(*value);
        if (path.is_absolute()) return path;
        daemon_log().log("ignoring {}: {} is not an absolute path", variable, *value);
    }
    if (const auto dir = executable_directory()) return *dir / file_name;
    // Without /proc the helper cannot be found; an absolute path that names nothing makes the
    // start of the helper fail with a clear error instead of running whatever the working
    // directory holds.
    return std::filesystem::path("/") / file_name;
}

}  // namespace vantorel::daemon

namespace vantorel::daemon {

HelperPaths resolve_helper_paths(const common::Environment& environment) {
    const auto helper = [&](std::string_view variable, std::string_view file_name) {
        return resolve_helper_path(environment, variable, file_name);
    };
    return HelperPaths{
        .capture_shim = helper("VANTOREL_CAPTURE_SHIM", "VantorelCaptureShim"),
        .model_worker = helper("VANTOREL_MODEL_WORKER", "vantorel-model-worker"),
        .native_model_worker = helper("VANTOREL_NATIVE_MODEL_WORKER", "vantorel-native-model-worker"),
        .mlx_worker = helper("VANTOREL_MLX_WORKER", "vantorel-mlx-vlm-worker"),
    };
}

}  // namespace vantorel::daemon
