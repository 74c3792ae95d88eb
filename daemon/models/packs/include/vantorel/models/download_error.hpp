// The error of every model-download operation, with the display text the daemon reports, and
// one progress report of a pack download.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "vantorel/models/pack_state.hpp"

namespace vantorel::models {

class DownloadError {
public:
    enum class Kind { Failed, Io, Request, Cancelled };

    // The text itself.
    [[nodiscard]] static DownloadError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    // "download I/O failed: " + the system error's text (and what it was doing).
    [[nodiscard]] static DownloadError io(std::string description) { return {Kind::Io, std::move(description)}; }
    [[nodiscard]] static DownloadError io(std::string_view what, const std::error_code& error);
    // "download request failed: " + the HTTP client's description.
    [[nodiscard]] static DownloadError request(std::string description) {
        return {Kind::Request, std::move(description)};
    }
    [[nodiscard]] static DownloadError cancelled() { return {Kind::Cancelled, {}}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool is_cancelled() const noexcept { return kind_ == Kind::Cancelled; }
    [[nodiscard]] std::string text() const;

private:
    DownloadError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

template <class T = void>
using Downloaded = std::expected<T, DownloadError>;

struct DownloadProgress {
    std::optional<std::uint64_t> expected_bytes;
    std::uint64_t completed_files = 0;
    std::uint64_t total_files = 0;
    std::uint64_t bytes = 0;
    PackState state = PackState::Downloading;

    // bytes × 100 / expected, rounded down and capped at 100; nothing without an expected size.
    [[nodiscard]] std::optional<std::uint8_t> percent() const noexcept;

    bool operator==(const DownloadProgress&) const = default;
};

}  // namespace vantorel::models
