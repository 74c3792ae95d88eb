#include "envelope.hpp"

#include "reply_json.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"
#include "vantorel/contract/wire_constants.hpp"

namespace vantorel::recall_client::detail {

ClientResult<Envelope> decode_envelope(std::string_view line) {
    auto parsed = parse_reply_json(line);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return decode_envelope_value(std::move(*parsed));
}

ClientResult<Envelope> decode_envelope_value(nlohmann::json reply) {
    if (!reply.is_object()) return std::unexpected(DaemonClientError::invalidResponse());
    const auto version = reply.find("protocol_version");
    const auto ok = reply.find("ok");
    if (version == reply.end() || !version->is_number_integer() || ok == reply.end() || !ok->is_boolean()) {
        return std::unexpected(DaemonClientError::invalidResponse());
    }
    // A version beyond the signed range cannot be 12 either; it is reported as the largest.
    const std::int64_t received = version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX
                                      ? INT64_MAX
                                      : version->get<std::int64_t>();
    if (received != contract::kProtocolVersion) return std::unexpected(DaemonClientError::protocolMismatch(received));

    Envelope envelope{.ok = ok->get<bool>()};
    if (auto data = reply.find("data"); data != reply.end()) envelope.data = std::move(*data);
    if (auto error = reply.find("error"); error != reply.end() && error->is_string()) {
        envelope.error = error->get<std::string>();
    }
    envelope.errorCode = errorCodeAt(reply, "error_code");
    return envelope;
}

ClientResult<std::optional<nlohmann::json>> accepted_data(Envelope envelope) {
    if (!envelope.ok) {
        return std::unexpected(
            DaemonClientError::rejected(envelope.error.value_or("Unknown daemon error"), envelope.errorCode));
    }
    return std::move(envelope.data);
}

}  // namespace vantorel::recall_client::detail
