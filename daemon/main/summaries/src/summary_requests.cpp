#include "vantorel/daemon/summaries/summary_requests.hpp"

#include <utility>

#include "vantorel/daemon/summaries/slot_summary_run.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Request;
using protocol::Response;

// Runs `job(store::Vault&) -> Response` on the blocking pool.
template <class Job>
asio::awaitable<Response> from_vault(SharedSummariesState state, Job job) {
    // The job is a named parameter (co_await_operand.hpp).
    co_return co_await state->vault.run(std::move(job));
}

}  // namespace

asio::awaitable<Response> summary_reply(SharedSummariesState state, Request::DaySummary request) {
    auto job = [request, interval_ms = state->capture_interval_ms(),
                unsummarised = state->unsummarised](store::Vault& vault) {
        auto day = vault.summaries().day_summary(request.day_ms, interval_ms);
        if (day) unsummarised->annotate(*day);
        return into_response(day);
    };
    return from_vault(std::move(state), std::move(job));
}

asio::awaitable<Response> summary_reply(SharedSummariesState state, Request::SummaryHistory request) {
    auto job = [request, interval_ms = state->capture_interval_ms(),
                unsummarised = state->unsummarised](store::Vault& vault) {
        auto page = vault.summaries().summary_history(request.before_ms, request.limit, interval_ms);
        if (page) unsummarised->annotate(*page);
        return into_response(page);
    };
    return from_vault(std::move(state), std::move(job));
}

asio::awaitable<Response> summary_reply(SharedSummariesState state, Request::SlotSummaryExport request) {
    auto job = [request, interval_ms = state->capture_interval_ms()](store::Vault& vault) {
        return into_response(vault.summaries().slot_summary_export(request.at_ms, interval_ms));
    };
    return from_vault(std::move(state), std::move(job));
}

asio::awaitable<Response> summary_reply(SharedSummariesState state, Request::SlotCard request) {
    auto job = [interval_ms = state->capture_interval_ms(), at_ms = request.at_ms](store::Vault& vault) {
        return into_response(slot_card_for(interval_ms, vault, at_ms));
    };
    return from_vault(std::move(state), std::move(job));
}

}  // namespace vantorel::daemon
