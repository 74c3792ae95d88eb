// How long a client of vantoreld waits for the daemon: the application's deadlines unless the
// client is made with others (a test's shorter ones).
#pragma once

#include "vantorel/recall_client/line_transport.hpp"

namespace vantorel::recall_client {

struct ClientDeadlines {
    // The whole of a request's exchange, from connecting to the reply's last byte.
    double replySeconds = UnixLineTransport::kReceiveTimeoutSeconds;
    // A chat stream's wait for each of its pieces.
    double chatPieceSeconds = UnixLineTransport::kStreamPieceTimeoutSeconds;
};

}  // namespace vantorel::recall_client
