#include "vantorel/daemon/runtime/error_chain.hpp"

#include <fmt/format.h>

namespace vantorel::daemon {

ErrorChain ErrorChain::context(std::string outer) && {
    causes.insert(causes.begin(), std::move(message));
    message = std::move(outer);
    return std::move(*this);
}

std::string ErrorChain::report() const {
    std::string out = fmt::format("Error: {}\n", message);
    if (causes.empty()) return out;
    out += "\nCaused by:\n";
    if (causes.size() == 1) {
        out += fmt::format("    {}\n", causes.front());
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) out += fmt::format("    {}: {}\n", i, causes[i]);
    return out;
}

std::string ErrorChain::one_line() const {
    std::string out = message;
    for (const auto& cause : causes) out += fmt::format(": {}", cause);
    return out;
}

ErrorChain with_context(std::string outer, const std::error_code& error) {
    return ErrorChain::from(error).context(std::move(outer));
}

}  // namespace vantorel::daemon
