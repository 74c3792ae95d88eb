// Reading one line the daemon sent as JSON, the way every reply path does: strictly, and with
// an object or an array at the top level (a bare value is a reader error like any other).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client::detail {

[[nodiscard]] ClientResult<nlohmann::json> parse_reply_json(std::string_view line);
// The top-level check alone, for a reply read part by part.
[[nodiscard]] ClientResult<nlohmann::json> checked_reply_json(nlohmann::json value);

}  // namespace vantorel::recall_client::detail
