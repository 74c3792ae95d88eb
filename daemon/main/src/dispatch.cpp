#include "vantorel/daemon/dispatch.hpp"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/assistant/ask.hpp"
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

// A clearing also forgets why the slots of its range have no summary, before it and once it is
// through: an assistant's error can quote what it was sent, and an attempt can end meanwhile.
// Every scope's range runs to now or later, so forgetting from its start on is enough.
asio::awaitable<Response> clear_history_and_its_reasons(SharedState state, protocol::HistoryScope scope) {
    const SharedSummariesState summaries = summaries_state(state);
    const std::int64_t from_ms = history_range(scope, common::now_ms()).first;
    summaries->unsummarised->forget_from(from_ms);
    Response response = co_await clear_history(recall_state(state), scope);
    summaries->unsummarised->forget_from(from_ms);
    co_return response;
}

template <class T, class... Options>
inline constexpr bool is_one_of = (std::is_same_v<T, Options> || ...);

// The recall replies that only read the vault.
template <class T>
inline constexpr bool is_recall_read =
    is_one_of<T, Request::SessionsList, Request::MomentsList, Request::RecallWindow, Request::GopShow,
              Request::MomentGet, Request::EvidenceOcr, Request::EvidenceAx, Request::Search, Request::ActivitySpans,
              Request::MemoriesList, Request::MomentAt>;

// The summary replies read from the vault.
template <class T>
inline constexpr bool is_summary_read =
    is_one_of<T, Request::DaySummary, Request::SummaryHistory, Request::SlotSummaryExport, Request::SlotCard>;

// The conversation requests.
template <class T>
inline constexpr bool is_chat_request =
    is_one_of<T, Request::ChatList, Request::ChatHistory, Request::ChatDelete, Request::ChatAbort>;

template <class T>
inline constexpr bool is_raw_byte_read =
    is_one_of<T, Request::ReadArtifact, Request::ReadGopSegment, Request::ReadGopFrame, Request::ReadThumbnail>;

// Fails the build for a request type without a route.
template <class T>
inline constexpr bool has_no_route = false;

asio::awaitable<Response> ready(Response response) {
    co_return response;
}

// One alternative of the request, moved in; each branch yields the reply envelope.
template <class Body>
asio::awaitable<Response> route(AppState& state, Body body) {
    if constexpr (std::is_same_v<Body, Request::Ping>) {
        return ready(Response::success(JsonValue{{"pong", true}}));
    } else if constexpr (std::is_same_v<Body, Request::Status>) {
        return ready(status(state.capture));
    } else if constexpr (std::is_same_v<Body, Request::RecordStart>) {
        return record_start(capture_state(state.shared_from_this()));
    } else if constexpr (std::is_same_v<Body, Request::RecordStop>) {
        return record_stop(capture_state(state.shared_from_this()), std::move(body.reason));
    } else if constexpr (std::is_same_v<Body, Request::CaptureSetPaused>) {
        return ready(capture_set_paused(state.capture, body.paused, body.reason));
    } else if constexpr (is_recall_read<Body>) {
        return recall_reply(state.recall, std::move(body));
    } else if constexpr (is_one_of<Body, Request::TimelineList, Request::TimelineSince>) {
        return ready(Response::failure("timeline listings are written page by page and are handled separately"));
    } else if constexpr (is_summary_read<Body>) {
        return summary_reply(summaries_state(state.shared_from_this()), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::SlotPrompt>) {
        return slot_prompt(summaries_state(state.shared_from_this()), body.at_ms);
    } else if constexpr (std::is_same_v<Body, Request::SlotSummarize>) {
        return slot_summarize(summaries_state(state.shared_from_this()), body.at_ms);
    } else if constexpr (std::is_same_v<Body, Request::SlotBackfill>) {
        return slot_backfill(summaries_state(state.shared_from_this()), body.days);
    } else if constexpr (is_raw_byte_read<Body>) {
        return ready(
            Response::failure("artifact reads are framed as a JSON header plus raw bytes and are handled separately"));
    } else if constexpr (std::is_same_v<Body, Request::PackStatus>) {
        return pack_status(state.packing);
    } else if constexpr (std::is_same_v<Body, Request::FavoriteSet>) {
        return ready(Response::failure("favorites are disabled"));
    } else if constexpr (std::is_same_v<Body, Request::ChatStream>) {
        return ready(Response::failure("chat streams are framed as NDJSON events and are handled separately"));
    } else if constexpr (is_chat_request<Body>) {
        return chat_reply(state.assistant, std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::ChatSend>) {
        return chat_send(state.assistant, std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::Settings>) {
        return ready(settings_reply(state.settings));
    } else if constexpr (std::is_same_v<Body, Request::UpdateSettings>) {
        return update_settings(settings_state(state.shared_from_this()), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::JobsList>) {
        return ready(jobs_list(state.models));
    } else if constexpr (std::is_same_v<Body, Request::JobRetry>) {
        return ready(job_retry(state.models, body.job_id));
    } else if constexpr (std::is_same_v<Body, Request::Summarize>) {
        return summarize(models_state(state.shared_from_this()), std::move(body.session_id));
    } else if constexpr (std::is_same_v<Body, Request::ModelsStatus>) {
        return models_status(models_state(state.shared_from_this()));
    } else if constexpr (std::is_same_v<Body, Request::DownloadModels>) {
        return start_model_downloads(models_state(state.shared_from_this()), std::move(body.pack_id),
                                     std::move(body.pack_ids));
    } else if constexpr (std::is_same_v<Body, Request::PauseModelDownloads>) {
        return pause_model_downloads(models_state(state.shared_from_this()));
    } else if constexpr (std::is_same_v<Body, Request::ResumeModelDownloads>) {
        return resume_model_downloads(models_state(state.shared_from_this()));
    } else if constexpr (std::is_same_v<Body, Request::CancelModelDownloads>) {
        return cancel_model_downloads(models_state(state.shared_from_this()));
    } else if constexpr (std::is_same_v<Body, Request::CancelModelDownload>) {
        return cancel_model_download(models_state(state.shared_from_this()), std::move(body.pack_id));
    } else if constexpr (std::is_same_v<Body, Request::RemoveModel>) {
        return remove_model(models_state(state.shared_from_this()), std::move(body.pack_id));
    } else if constexpr (std::is_same_v<Body, Request::LlmProbe>) {
        return llm_probe(models_state(state.shared_from_this()), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::ClearHistory>) {
        return clear_history_and_its_reasons(state.shared_from_this(), body.scope);
    } else if constexpr (std::is_same_v<Body, Request::Ask>) {
        return ask::ask(assistant_state(state.shared_from_this()), std::move(body));
    } else if constexpr (std::is_same_v<Body, Request::Shutdown>) {
        return ready(request_shutdown(state.capture));
    } else {
        static_assert(has_no_route<Body>, "every request type needs a route");
    }
}

}  // namespace

asio::awaitable<Response> dispatch(SharedState state, Request request) {
    AppState& shared = *state;
    auto handler = std::visit([&shared](auto& body) { return route(shared, std::move(body)); }, request.body);
    co_return co_await std::move(handler);
}

}  // namespace vantorel::daemon
