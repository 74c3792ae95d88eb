// The daemon's fatal errors and connection errors: an outermost message over the causes that
// led to it, outermost first ("bind daemon socket" over "Address already in use").
// Threading: plain values.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace vantorel::daemon {

struct ErrorChain {
    std::string message;
    std::vector<std::string> causes;

    [[nodiscard]] static ErrorChain from(std::string message) { return ErrorChain{std::move(message), {}}; }
    [[nodiscard]] static ErrorChain from(const std::error_code& error) { return from(error.message()); }

    // This chain under a new outermost message.
    [[nodiscard]] ErrorChain context(std::string outer) &&;

    // "Error: <message>", then, when there are causes, an empty line, "Caused by:" and each
    // cause indented by four spaces (numbered "0: ", "1: " ... when there are two or more).
    [[nodiscard]] std::string report() const;
    // The message and each cause joined by ": ", as a connection error is logged.
    [[nodiscard]] std::string one_line() const;
};

[[nodiscard]] ErrorChain with_context(std::string outer, const std::error_code& error);

}  // namespace vantorel::daemon
