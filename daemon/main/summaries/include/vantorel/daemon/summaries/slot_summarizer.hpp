// The slot summariser: the background task that gives finished slots their
// language-model card. It wakes 45 s after start-up and then once a period,
// skips a tick while an OCR job runs, holds off while the machine is on
// battery, low on charge, in use or loaded, or while no assistant can answer
// (so that no slot is read for a turn that cannot run), and otherwise summarises the two
// oldest slots that still wait for a card, trying each slot at most three times
// per daemon run. Threading: one task on the runtime; a SlotSummarizer belongs
// to that task. Probes and vault reads run on the blocking pool; the shutdown
// flag is looked at only while the task waits, so a sweep in progress and its
// runs always finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/daemon/summaries/slot_summarizer_rules.hpp"
#include "vantorel/daemon/summaries/summaries_state.hpp"
#include "vantorel/daemon/summaries/summary_error.hpp"

namespace vantorel::daemon {

inline constexpr std::chrono::seconds kSlotSummarizerFirstDelay{45};
inline constexpr std::size_t kSlotRunsPerSweep = 2;
inline constexpr std::uint32_t kSlotAttemptsPerRun = 3;
inline constexpr std::int64_t kSlotSummarizerDays = 2;
inline constexpr std::string_view kNoAssistantHoldOff = "no assistant is ready";

// What a sweep reads and starts; the daemon's come from
// daemon_slot_summarizer_seams.
struct SlotSummarizerSeams {
    std::function<bool()> ocr_in_flight;
    std::function<asio::awaitable<T2Conditions>()> read_conditions;
    // Whether the configured assistant can answer now.
    std::function<asio::awaitable<bool>()> assistant_ready;
    // The slots that wait for a card at `now_ms`, oldest first.
    std::function<asio::awaitable<std::vector<std::int64_t>>(std::int64_t now_ms)> due_slots;
    // One summarisation run: its report, or its error text.
    std::function<asio::awaitable<SummaryResult<nlohmann::json>>(std::int64_t slot_start_ms)> run_slot;
    std::function<std::int64_t()> now_ms;
};

class SlotSummarizer {
public:
    SlotSummarizer(SlotSummarizerSeams seams, common::Logger& log) : seams_(std::move(seams)), log_(log) {}

    // One tick of the timer: nothing while OCR runs, a hold-off, or a sweep.
    asio::awaitable<void> tick();

private:
    asio::awaitable<void> sweep();

    SlotSummarizerSeams seams_;
    common::Logger& log_;
    // Runs started per slot start; an entry goes once a run of its slot succeeds.
    std::map<std::int64_t, std::uint32_t> attempts_;
    // The reason logged last; absent while not holding off.
    std::optional<std::string> last_hold_off_;
};

// Ticks at once, then one period after the previous tick; a tick taken more
// than 5 ms late sets the next one a period after it was taken, so missed ticks
// are not made up. Ends with "slot.t2 sweeper: stopped" once the shutdown flag
// reads true.
asio::awaitable<void> run_slot_summarizer_ticks(WatchFlag& shutdown, std::chrono::steady_clock::duration period,
                                                SlotSummarizer& summarizer, common::Logger& log);

// Starts the task with the period of the environment's VANTOREL_T2_SWEEP_SECONDS, or only logs
// that it is disabled when that is 0; the user's idle time is read on the environment's DISPLAY.
void spawn_slot_summarizer(const asio::any_io_executor& runtime, SharedSummariesState state,
                           const common::Environment& environment);

}  // namespace vantorel::daemon
