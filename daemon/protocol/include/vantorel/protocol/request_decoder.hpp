// Turns the text of one control-socket request line into a typed Request, or refuses it
// with the exact message a client is answered with ("invalid request: " + message).
// The decoder keeps no state and does no I/O. Threading: safe to call from any thread.
//
// A refused line may have been an `update_settings` request carrying the remote-model API
// key, and a message quotes string values of the line; such errors say so through
// may_quote_secret(), and their message must not be logged. Every buffer the decoder
// fills from the line is wiped when it is released.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vantorel/protocol/request.hpp"

namespace vantorel::protocol {

class DecodeError {
public:
    DecodeError(std::string message, bool may_quote_secret);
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
    // True unless the line's type was read and is not one that may carry a secret.
    [[nodiscard]] bool may_quote_secret() const noexcept { return may_quote_secret_; }

private:
    std::string message_;
    bool may_quote_secret_;
};

[[nodiscard]] std::expected<Request, DecodeError> decode_request_line(std::string_view line);

}  // namespace vantorel::protocol
