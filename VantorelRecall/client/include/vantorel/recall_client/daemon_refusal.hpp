// What the daemon's failure texts mean to the application. A failure reaches the socket as its
// text alone: a failed reply is {"protocol_version", "ok", "error"} and a chat stream's error
// line is {"kind", "message"}, with no field beside the text. So the few refusals the
// application acts on are named here, in one table of the daemon's exact texts, and the client's
// decoder gives every refusal its kind; any other text is `other`, shown as it came.
// Threading: a pure function and plain values.
#pragma once

#include <cstdint>
#include <string>

#include "vantorel/common/described_error.hpp"

namespace vantorel::recall_client {

enum class DaemonRefusalKind : std::uint8_t {
    other,
    // No language model can answer: no assistant source is set up, or none of its models is.
    notConfigured,
};

using DaemonRefusal = common::DescribedError<DaemonRefusalKind>;

// The daemon's text with the kind the table gives it.
[[nodiscard]] DaemonRefusal daemonRefusal(std::string text);

}  // namespace vantorel::recall_client
