// Errors of the control-protocol helpers: writing a reply or stream line into text, and
// resolving the installed socket path. Plain values; safe to use from any thread.
#pragma once

#include <string>

namespace vantorel::protocol {

enum class ProtocolErrorKind {
    // A reply or stream line could not be written into its text buffer.
    Serialization,
    // A file-system location the protocol depends on could not be resolved.
    Io,
};

struct ProtocolError {
    ProtocolErrorKind kind;
    std::string message;

    [[nodiscard]] const std::string& text() const noexcept { return message; }
};

}  // namespace vantorel::protocol
