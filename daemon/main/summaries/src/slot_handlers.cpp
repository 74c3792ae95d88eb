#include "vantorel/daemon/summaries/slot_handlers.hpp"

#include <utility>
#include <vector>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/summaries/slot_backlog.hpp"
#include "vantorel/daemon/summaries/slot_summary_run.hpp"

namespace vantorel::daemon {

store::StoreResult<nlohmann::json> slot_prompt_for(const SummariesState& state, store::Vault& vault,
                                                   std::int64_t at_ms) {
    auto inputs = slot_t2_inputs(state, vault, at_ms);
    if (!inputs) return std::unexpected(inputs.error());
    return nlohmann::json{
        {"local_day", inputs->card.local_day},         {"slot_end_ms", inputs->card.slot_end_ms},
        {"slot_start_ms", inputs->card.slot_start_ms}, {"state", std::string(store::text_of(inputs->card.state))},
        {"system", std::string(inputs->system)},       {"user", std::move(inputs->prompt)},
    };
}

asio::awaitable<protocol::Response> slot_prompt(SharedSummariesState state, std::int64_t at_ms) {
    auto job = [state, at_ms](store::Vault& vault) {
        auto prompt = slot_prompt_for(*state, vault, at_ms);
        if (!prompt) return protocol::Response::failure(prompt.error().text());
        return protocol::Response::success(std::move(*prompt));
    };
    co_return co_await state->vault.run(std::move(job));
}

asio::awaitable<protocol::Response> slot_summarize(SharedSummariesState state, std::int64_t at_ms) {
    auto report = co_await run_slot_t2(std::move(state), at_ms);
    if (!report) co_return protocol::Response::failure(report.error().text());
    co_return protocol::Response::success(std::move(*report));
}

asio::awaitable<protocol::Response> slot_backfill(SharedSummariesState state, std::int64_t days) {
    auto find_due = [interval = state->capture_interval_ms(), now = common::now_ms(), days](store::Vault& vault) {
        return slots_awaiting_t2(vault, interval, now, days);
    };
    const std::vector<std::int64_t> due = co_await state->vault.run(std::move(find_due));
    std::uint64_t summarised = 0;
    nlohmann::json failures = nlohmann::json::array();
    for (std::size_t i = 0; i < due.size() && i < kBackfillRunsPerRequest; ++i) {
        auto report = co_await run_slot_t2(state, due[i]);
        if (report) {
            ++summarised;
        } else {
            failures.push_back({{"error", report.error().text()}, {"slot_start_ms", due[i]}});
        }
    }
    const std::uint64_t eligible = due.size();
    co_return protocol::Response::success(nlohmann::json{
        {"attempted", summarised + failures.size()},
        {"eligible", eligible},
        {"failures", std::move(failures)},
        {"remaining", eligible > kBackfillRunsPerRequest ? eligible - kBackfillRunsPerRequest : 0},
        {"summarised", summarised},
    });
}

}  // namespace vantorel::daemon
