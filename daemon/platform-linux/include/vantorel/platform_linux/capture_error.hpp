// The capture backend's errors. Each carries what its display text names; text() is the one
// rendering callers log or put into replies.
// Threading: a plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorel::platform_linux {

struct CaptureError {
    enum class Kind : std::uint8_t { InvalidConfig, AlreadyRunning, NotRunning, Spawn, Io, InvalidJson, StopTimeout };

    Kind kind = Kind::Io;
    // InvalidConfig: the rule that failed; Spawn and Io: the underlying error; InvalidJson: the
    // JSON reader's error.
    std::string message;
    // InvalidJson only: the line exactly as read, without its line end.
    std::string line;
    // Spawn only.
    std::filesystem::path shim_path;

    [[nodiscard]] static CaptureError invalid_config(std::string message);
    [[nodiscard]] static CaptureError already_running();
    [[nodiscard]] static CaptureError not_running();
    [[nodiscard]] static CaptureError spawn(std::filesystem::path shim_path, std::string error);
    [[nodiscard]] static CaptureError io(std::string error);
    [[nodiscard]] static CaptureError invalid_json(std::string line, std::string error);
    [[nodiscard]] static CaptureError stop_timeout();

    // "invalid capture configuration: {message}", "capture shim is already running", ...
    [[nodiscard]] std::string text() const;
};

}  // namespace vantorel::platform_linux
