// The checks every reply envelope goes through, in this order: JSON with an object or array
// at the top, an object, an integer "protocol_version" and a boolean "ok", version 12, then
// "ok" itself.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client::detail {

struct Envelope {
    bool ok = false;
    std::optional<nlohmann::json> data;
    std::optional<std::string> error;
    contract::ErrorCode errorCode = contract::ErrorCode::Failed;
};

// The version and shape checks (a failure reply still passes).
[[nodiscard]] ClientResult<Envelope> decode_envelope(std::string_view line);
// The same checks over a reply read part by part, once checked_reply_json let it through.
[[nodiscard]] ClientResult<Envelope> decode_envelope_value(nlohmann::json reply);

// The data of a success reply; `rejected` for a failure reply. Nothing when the reply has none.
[[nodiscard]] ClientResult<std::optional<nlohmann::json>> accepted_data(Envelope envelope);

}  // namespace vantorel::recall_client::detail
