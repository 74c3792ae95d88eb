#include "vantorel/platform_linux/capture_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace vantorel::platform_linux {

CaptureError CaptureError::invalid_config(std::string message) {
    return {.kind = Kind::InvalidConfig, .message = std::move(message)};
}
CaptureError CaptureError::already_running() {
    return {.kind = Kind::AlreadyRunning};
}
CaptureError CaptureError::not_running() {
    return {.kind = Kind::NotRunning};
}
CaptureError CaptureError::spawn(std::filesystem::path shim_path, std::string error) {
    return {.kind = Kind::Spawn, .message = std::move(error), .shim_path = std::move(shim_path)};
}
CaptureError CaptureError::io(std::string error) {
    return {.kind = Kind::Io, .message = std::move(error)};
}
CaptureError CaptureError::invalid_json(std::string line, std::string error) {
    return {.kind = Kind::InvalidJson, .message = std::move(error), .line = std::move(line)};
}
CaptureError CaptureError::stop_timeout() {
    return {.kind = Kind::StopTimeout};
}

std::string CaptureError::text() const {
    switch (kind) {
        case Kind::InvalidConfig:
            return fmt::format("invalid capture configuration: {}", message);
        case Kind::AlreadyRunning:
            return "capture shim is already running";
        case Kind::NotRunning:
            return "capture shim is not running";
        case Kind::Spawn:
            return fmt::format("failed to start capture shim at {}: {}", shim_path.string(), message);
        case Kind::Io:
            return fmt::format("capture shim I/O failed: {}", message);
        case Kind::InvalidJson:
            return fmt::format("capture shim emitted invalid JSON: {}: {}", line, message);
        case Kind::StopTimeout:
            return "capture shim did not stop within ten seconds";
    }
    return {};
}

}  // namespace vantorel::platform_linux
