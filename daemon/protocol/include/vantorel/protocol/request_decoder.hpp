// Turns the text of one control-socket request line into a typed Request, or refuses it
// with the exact message a client is answered with ("invalid request: " + message).
// The decoder keeps no state and does no I/O. Threading: safe to call from any thread.
//
// A message may repeat what the client wrote (a string, a number, a type name). In the
// fields of a request that may carry a secret (`update_settings`, with the remote-model API
// key) a string is named without its text. A message that repeats anything of the line says
// so through may_be_logged(): the log holds none of it. Every buffer the decoder fills from
// the line is wiped when it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vantorel/protocol/request.hpp"

namespace vantorel::protocol {

// What one line may make the decoder hold, far above what any request needs (its longest
// lists are the settings' exclusion lists and the packs to download, its longest texts chat
// messages and questions): the values below the outer one, ignored members included, and the
// bytes of their keys and strings after unescaping. A line past either bound is refused with
// "request too large: ..." before the value that crosses it is built.
inline constexpr std::size_t kMaxRequestValues = 8192;
inline constexpr std::size_t kMaxRequestTextBytes = 4 * 1024 * 1024;

class DecodeError {
public:
    enum class Logging : std::uint8_t {
        // The message holds nothing of the line but the decoder's own names and counts.
        Allowed,
        // The message repeats a value or name from the line: only the client may see it.
        Withheld,
    };

    DecodeError(std::string message, Logging logging);
    DecodeError(const DecodeError&) = delete;
    DecodeError& operator=(const DecodeError&) = delete;
    DecodeError(DecodeError&& other) noexcept;
    DecodeError& operator=(DecodeError&& other) noexcept;
    ~DecodeError();

    // The decoder's message, e.g. "missing field `since_ms`" or
    // "EOF while parsing a value at line 1 column 0".
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    // The error text of the failure reply: "invalid request: " followed by the message.
    [[nodiscard]] std::string reply_text() const;
    // Whether the message may be written to the log.
    [[nodiscard]] bool may_be_logged() const noexcept { return logging_ == Logging::Allowed; }

private:
    std::string message_;
    Logging logging_;
};

[[nodiscard]] std::expected<Request, DecodeError> decode_request_line(std::string_view line);

}  // namespace vantorel::protocol
