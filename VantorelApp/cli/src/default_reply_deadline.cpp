#include "vantorel/cli/reply_deadline.hpp"
#include "vantorel/recall_client/line_transport.hpp"

namespace vantorel::cli {

double ordinaryReplySeconds(const common::Environment&) {
    return recall_client::UnixLineTransport::kReceiveTimeoutSeconds;
}

}  // namespace vantorel::cli
