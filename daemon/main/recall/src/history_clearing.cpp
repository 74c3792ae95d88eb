#include "vantorel/daemon/recall/history_clearing.hpp"

#include "vantorel/common/clock.hpp"
#include "vantorel/common/local_time.hpp"

namespace vantorel::daemon {

std::pair<std::int64_t, std::int64_t> history_range(protocol::HistoryScope scope, std::int64_t now_ms) {
    switch (scope) {
        case protocol::HistoryScope::LastHour:
            return {now_ms - 3'600'000, now_ms};
        case protocol::HistoryScope::Today:
            return common::local_calendar_day_bounds_ms(now_ms);
        case protocol::HistoryScope::All:
            break;
    }
    return {0, now_ms};
}

asio::awaitable<protocol::Response> clear_history(SharedRecallState state, protocol::HistoryScope scope) {
    const auto [from_ms, to_ms] = history_range(scope, common::now_ms());
    const auto forget_elsewhere = [&state, from_ms] {
        if (state->clearing_hook) state->clearing_hook->forget_from(from_ms);
    };
    forget_elsewhere();
    co_await state->memory_episode->flush();
    auto job = [from_ms, to_ms](store::Vault& vault) { return vault.retention().delete_history(from_ms, to_ms); };
    const auto deleted = co_await state->vault.run(std::move(job));
    forget_elsewhere();
    if (!deleted) co_return protocol::Response::failure(deleted.error().text());
    co_return protocol::Response::success(protocol::JsonValue{
        {"deleted", *deleted}, {"from_ms", from_ms}, {"scope", protocol::history_scope_name(scope)}, {"to_ms", to_ms}});
}

}  // namespace vantorel::daemon
