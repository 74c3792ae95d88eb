#include "vantorel/shim_core/options.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace vantorel::shim {
namespace {

bool is_c_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The whole text must be one number as strtod reads it in the C locale. strtod itself would
// skip leading white space, which the option syntax does not allow.
std::optional<double> parse_number(std::string_view text) {
    if (text.empty() || is_c_white_space(text.front())) return std::nullopt;
    const std::string owned(text);
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = strtod_l(owned.c_str(), &end, c_locale);
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<Options, ShimError> Options::parse(std::span<const std::string_view> arguments) {
    Options options;
    std::optional<std::filesystem::path> output_directory;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--no-audio") {
            options.record_audio = false;
            continue;
        }
        if (i + 1 == arguments.size()) {
            return std::unexpected(ShimError::invalid_arguments("missing value for " + std::string(argument)));
        }
        const std::string_view value = arguments[++i];
        if (argument == "--output-dir") {
            std::error_code ignored;
            std::filesystem::path path(value);
            std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
            output_directory = absolute.empty() ? path : absolute;
        } else if (argument == "--audio-segment-seconds") {
            const auto seconds = parse_number(value);
            // Written so that NaN fails as well.
            if (!seconds || !(*seconds > 0.0)) {
                return std::unexpected(ShimError::invalid_arguments("audio segment duration must be positive"));
            }
            options.audio_segment_seconds = *seconds;
        } else if (argument == "--jpeg-quality") {
            const auto quality = parse_number(value);
            if (!quality || !(*quality >= 0.0 && *quality <= 1.0)) {
                return std::unexpected(ShimError::invalid_arguments("JPEG quality must be between zero and one"));
            }
            options.jpeg_quality = *quality;
        } else {
            return std::unexpected(ShimError::invalid_arguments("unknown option " + std::string(argument)));
        }
    }
    if (!output_directory) return std::unexpected(ShimError::invalid_arguments("--output-dir is required"));
    options.output_directory = std::move(*output_directory);
    return options;
}

}  // namespace vantorel::shim
