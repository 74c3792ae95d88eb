#include "vantorel/models/download_error.hpp"

#include <limits>

#include <fmt/format.h>

namespace vantorel::models {

DownloadError DownloadError::io(std::string_view what, const std::error_code& error) {
    return io(fmt::format("{}: {}", what, error.message()));
}

std::string DownloadError::text() const {
    switch (kind_) {
        case Kind::Failed:
            return detail_;
        case Kind::Io:
            return "download I/O failed: " + detail_;
        case Kind::Request:
            return "download request failed: " + detail_;
        case Kind::Cancelled:
            break;
    }
    return "model download was cancelled";
}

std::optional<std::uint8_t> DownloadProgress::percent() const noexcept {
    if (!expected_bytes || *expected_bytes == 0) return std::nullopt;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = bytes > max / 100 ? max : bytes * 100;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / *expected_bytes, 100));
}

}  // namespace vantorel::models
