#include "vantorel/daemon/summaries/slot_summarizer.hpp"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/runtime/asio_tokens.hpp"
#include "vantorel/daemon/runtime/background_loop.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/summaries/slot_backlog.hpp"
#include "vantorel/daemon/summaries/slot_summary_run.hpp"
#include "vantorel/platform_linux/power.hpp"

namespace vantorel::daemon {
namespace {

constexpr auto kLateTickSlack = std::chrono::milliseconds(5);

// Reads the probes off the runtime, in the order the rules name them; the idle time is the
// display's, DISPLAY as the daemon's Environment gives it.
T2Conditions read_machine_conditions(const std::string& display_name) {
    T2Conditions conditions;
    conditions.on_ac_power = platform_linux::on_ac_power();
    conditions.battery_fraction = platform_linux::battery_fraction();
    conditions.seconds_since_user_input = platform_linux::seconds_since_user_input(display_name);
    conditions.load_per_core = platform_linux::load_per_core();
    return conditions;
}

SlotSummarizerSeams daemon_slot_summarizer_seams(const SharedSummariesState& state, std::string display_name) {
    return SlotSummarizerSeams{
        .ocr_in_flight = [state] { return state->queue.ocr_in_flight(); },
        .read_conditions = [state, display_name = std::move(display_name)]() -> asio::awaitable<T2Conditions> {
            auto probe = [display_name] { return read_machine_conditions(display_name); };
            co_return co_await run_blocking(state->blocking, std::move(probe));
        },
        .assistant_ready = [state]() -> asio::awaitable<bool> {
            const bool ready = co_await state->language_model->ensure_ready();
            state->unsummarised->note_assistant_ready(ready);
            co_return ready;
        },
        .due_slots = [state](std::int64_t now) -> asio::awaitable<std::vector<std::int64_t>> {
            auto job = [interval = state->capture_interval_ms(), now](store::Vault& vault) {
                return slots_awaiting_t2(vault, interval, now, kSlotSummarizerDays);
            };
            co_return co_await state->vault.run(std::move(job));
        },
        .run_slot = [state](std::int64_t slot_start) { return run_slot_t2(state, slot_start); },
        .now_ms = common::now_ms,
    };
}

asio::awaitable<void> run_slot_summarizer(SharedSummariesState state, std::chrono::seconds period,
                                          std::string display_name) {
    asio::steady_timer first(co_await asio::this_coro::executor, kSlotSummarizerFirstDelay);
    (void)co_await first.async_wait(as_result);
    SlotSummarizer summarizer(daemon_slot_summarizer_seams(state, std::move(display_name)), daemon_log());
    co_await run_slot_summarizer_ticks(state->shutdown, period, summarizer, daemon_log());
}

}  // namespace

asio::awaitable<void> SlotSummarizer::tick() {
    if (seams_.ocr_in_flight()) co_return;
    const T2Conditions conditions = co_await seams_.read_conditions();
    auto reason = t2_may_run(conditions);
    if (!reason && !co_await seams_.assistant_ready()) reason = std::string(kNoAssistantHoldOff);
    if (reason) {
        if (reason != last_hold_off_) {
            log_.log("slot.t2 sweeper: holding off \u2014 {}", *reason);
            last_hold_off_ = std::move(reason);
        }
        co_return;
    }
    if (last_hold_off_) {
        last_hold_off_.reset();
        log_.write("slot.t2 sweeper: conditions met, resuming");
    }
    co_await sweep();
}

asio::awaitable<void> SlotSummarizer::sweep() {
    const auto due = co_await seams_.due_slots(seams_.now_ms());
    std::size_t started = 0;
    for (const std::int64_t slot : due) {
        if (started >= kSlotRunsPerSweep) break;
        auto& attempts = attempts_[slot];
        if (attempts >= kSlotAttemptsPerRun) continue;
        ++attempts;
        ++started;
        const auto outcome = co_await seams_.run_slot(slot);
        if (outcome) {
            attempts_.erase(slot);
            log_.log("slot.t2 sweeper: summarised slot={}", slot);
        } else {
            log_.log("slot.t2 sweeper: slot={} attempt={}/{} failed: {}", slot, attempts_[slot], kSlotAttemptsPerRun,
                     outcome.error().text());
        }
    }
}

asio::awaitable<void> run_slot_summarizer_ticks(WatchFlag& shutdown, std::chrono::steady_clock::duration period,
                                                SlotSummarizer& summarizer, common::Logger& log) {
    auto next = common::steady_now();
    for (;;) {
        const auto wake = co_await wait_for_background_work(shutdown, next - common::steady_now());
        if (wake == BackgroundWake::ShutdownAsked) break;
        if (wake == BackgroundWake::ShutdownUnset) continue;
        const auto taken = common::steady_now();
        next = (taken - next > kLateTickSlack ? taken : next) + period;
        co_await summarizer.tick();
    }
    log.write("slot.t2 sweeper: stopped");
}

void spawn_slot_summarizer(const asio::any_io_executor& runtime, SharedSummariesState state,
                           const common::Environment& environment) {
    const auto period = slot_sweep_period(environment.value("VANTOREL_T2_SWEEP_SECONDS"));
    if (period.count() == 0) {
        daemon_log().write("slot.t2 sweeper: disabled by VANTOREL_T2_SWEEP_SECONDS=0");
        return;
    }
    spawn_background_loop(
        runtime, run_slot_summarizer(std::move(state), period, std::string(environment.value("DISPLAY").value_or(""))));
}

}  // namespace vantorel::daemon
