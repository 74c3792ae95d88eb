// The reply deadline of vantorel-test-hooks: VANTOREL_CLI_TEST_REPLY_SECONDS, whole seconds from 1
// up to the client's own 30; any other value, or none, keeps the 30.
#include <charconv>
#include <string_view>

#include "vantorel/cli/reply_deadline.hpp"
#include "vantorel/recall_client/line_transport.hpp"

namespace vantorel::cli {

double ordinaryReplySeconds(const common::Environment& environment) {
    constexpr double kShipped = recall_client::UnixLineTransport::kReceiveTimeoutSeconds;
    const auto text = environment.value("VANTOREL_CLI_TEST_REPLY_SECONDS");
    if (!text) return kShipped;
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (error != std::errc() || end != text->data() + text->size() || seconds < 1 || seconds > kShipped) {
        return kShipped;
    }
    return seconds;
}

}  // namespace vantorel::cli
