// The summary replies read from the vault: `day_summary`, `summary_history`,
// `slot_summary_export` and `slot_card`, each over the slots of the capture interval.
// Threading: tasks on the runtime; the vault work runs on the blocking pool.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/summaries/summaries_state.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> summary_reply(SharedSummariesState state,
                                                                protocol::Request::DaySummary request);
[[nodiscard]] asio::awaitable<protocol::Response> summary_reply(SharedSummariesState state,
                                                                protocol::Request::SummaryHistory request);
[[nodiscard]] asio::awaitable<protocol::Response> summary_reply(SharedSummariesState state,
                                                                protocol::Request::SlotSummaryExport request);
[[nodiscard]] asio::awaitable<protocol::Response> summary_reply(SharedSummariesState state,
                                                                protocol::Request::SlotCard request);

}  // namespace vantorel::daemon
