#include "vantorel/daemon/dispatch.hpp"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "vantorel/daemon/assistant/chat_requests.hpp"
#include "vantorel/daemon/assistant/chat_send.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/models/download_queue.hpp"
#include "vantorel/daemon/models/llm_probe_handler.hpp"
#include "vantorel/daemon/models/model_job_handlers.hpp"
#include "vantorel/daemon/models/model_pack_handlers.hpp"
#include "vantorel/daemon/packing/packing_state.hpp"
#include "vantorel/daemon/recall/history_clearing.hpp"
#include "vantorel/daemon/recall/recall_requests.hpp"
#include "vantorel/daemon/settings/settings_update.hpp"
#include "vantorel/daemon/summaries/slot_handlers.hpp"
#include "vantorel/daemon/summaries/summary_requests.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using protocol::Request;
using protocol::Response;

// The recall replies that only read the vault.
template <class T>
inline constexpr bool is_recall_read =
    is_one_of<T, Request::SessionsList, Request::MomentsList, Request::RecallWindow, Request::GopShow,
              Request::MomentGet, Request::EvidenceOcr, Request::EvidenceAx, Request::ActivitySpans,
              Request::MemoriesList, Request::MomentAt>;

// The summary replies read from the vault.
template <class T>
inline constexpr bool is_summary_read =
    is_one_of<T, Request::DaySummary, Request::SummaryHistory, Request::SlotSummaryExport, Request::SlotCard>;

// The conversation requests.
template <class T>
inline constexpr bool is_chat_request =
    is_one_of<T, Request::ChatList, Request::ChatHistory, Request::ChatDelete, Request::ChatAbort>;

// Fails the build for a request type without a route.
template <class T>
inline constexpr bool has_no_route = false;

asio::awaitable<Response> ready(Response response) {
    co_return response;
}

// One call, moved in; each handler is handed its feature's state, which it keeps alive while it
// runs, and yields the reply envelope.
template <class Body>
asio::awaitable<Response> route(const SharedState& state, Body body) {
    if constexpr (std::is_same_v<Body, Request::Ping>) {
        return ready(Response::success(JsonValue{{"pong", true}}));
    } else if constexpr (std::is_same_v<Body, Request::Status>) {
        return ready(status(capture_state(state)));
    } else if constexpr (std::is_same_v<Body, Request::RecordStart>) {
        return record_start(capture_state(state));
    } else if constexpr (std::is_same_v<Body, Request::RecordStop>) {
        return record_stop(capture_state(state), std::move(body.reason));
    } else if constexpr (std::is_same_v<Body, Request::CaptureSetPaused>) {
        return ready(capture_set_paused(capture_state(state), body.paused, body.reason));
    } else if constexpr (std::is_same_v<Body, Request::Shutdown>) {
        return ready(request_shutdown(capture_state(state)));
    } else if constexpr (is_recall_read<Body>) {
        return recall_reply(recall_state(state), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::ClearHistory>) {
        return clear_history(recall_state(state), body.scope);
    } else if constexpr (std::is_same_v<Body, Request::FavoriteSet>) {
        return ready(Response::failure("favorites are disabled"));
    } else if constexpr (is_summary_read<Body>) {
        return summary_reply(summaries_state(state), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::SlotPrompt>) {
        return slot_prompt(summaries_state(state), body.at_ms);
    } else if constexpr (std::is_same_v<Body, Request::SlotSummarize>) {
        return slot_summarize(summaries_state(state), body.at_ms);
    } else if constexpr (std::is_same_v<Body, Request::SlotBackfill>) {
        return slot_backfill(summaries_state(state), body.days);
    } else if constexpr (std::is_same_v<Body, Request::PackStatus>) {
        return pack_status(packing_state(state));
    } else if constexpr (is_chat_request<Body>) {
        return chat_reply(assistant_state(state), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::ChatSend>) {
        return chat_send(assistant_state(state), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::Settings>) {
        return ready(settings_reply(settings_state(state)));
    } else if constexpr (std::is_same_v<Body, Request::UpdateSettings>) {
        return update_settings(settings_state(state), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::JobsList>) {
        return ready(jobs_list(models_state(state)));
    } else if constexpr (std::is_same_v<Body, Request::JobRetry>) {
        return ready(job_retry(models_state(state), body.job_id));
    } else if constexpr (std::is_same_v<Body, Request::Summarize>) {
        return summarize(models_state(state), std::move(body.session_id));
    } else if constexpr (std::is_same_v<Body, Request::ModelsStatus>) {
        return models_status(models_state(state));
    } else if constexpr (std::is_same_v<Body, Request::DownloadModels>) {
        return start_model_downloads(models_state(state), std::move(body.pack_id), std::move(body.pack_ids));
    } else if constexpr (std::is_same_v<Body, Request::PauseModelDownloads>) {
        return pause_model_downloads(models_state(state));
    } else if constexpr (std::is_same_v<Body, Request::ResumeModelDownloads>) {
        return resume_model_downloads(models_state(state));
    } else if constexpr (std::is_same_v<Body, Request::CancelModelDownloads>) {
        return cancel_model_downloads(models_state(state));
    } else if constexpr (std::is_same_v<Body, Request::CancelModelDownload>) {
        return cancel_model_download(models_state(state), std::move(body.pack_id));
    } else if constexpr (std::is_same_v<Body, Request::RemoveModel>) {
        return remove_model(models_state(state), std::move(body.pack_id));
    } else if constexpr (std::is_same_v<Body, Request::LlmProbe>) {
        return llm_probe(models_state(state), std::move(body));
    } else {
        static_assert(has_no_route<Body>, "every call needs a route");
    }
}

}  // namespace

asio::awaitable<Response> dispatch(SharedState state, Call call) {
    auto handler = std::visit([&state](auto& body) { return route(state, std::move(body)); }, call);
    co_return co_await std::move(handler);
}

}  // namespace vantorel::daemon
