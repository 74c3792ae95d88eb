// The slot summariser's ticks with injected probes, due lists and runs: hold-offs logged once
// per reason (no assistant among them, before any slot is read), two runs per sweep oldest first, three attempts per
// slot, nothing while OCR runs, and a shutdown that waits for the sweep in progress.
#include <deque>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/slot_summarizer.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::daemon {
namespace {

class LinesSink final : public common::LogSink {
public:
    void write_line(std::string_view line) noexcept override { lines.emplace_back(line.substr(0, line.size() - 1)); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;
};

constexpr T2Conditions kIdleOnMains{
    .on_ac_power = true, .battery_fraction = std::nullopt, .seconds_since_user_input = 600.0, .load_per_core = 0.1};

class SlotSummarizerTest : public ::testing::Test {
protected:
    SlotSummarizer make() {
        return SlotSummarizer(
            SlotSummarizerSeams{
                .ocr_in_flight = [this] { return ocr_in_flight; },
                .read_conditions = [this]() -> asio::awaitable<T2Conditions> { co_return conditions; },
                .assistant_ready = [this]() -> asio::awaitable<bool> { co_return assistant_ready; },
                .due_slots = [this](std::int64_t now) -> asio::awaitable<std::vector<std::int64_t>> {
                    due_asked_at.push_back(now);
                    co_return due;
                },
                .run_slot = [this](std::int64_t slot) -> asio::awaitable<SummaryResult<nlohmann::json>> {
                    runs.push_back(slot);
                    if (on_run) on_run();
                    if (failing.contains(slot))
                        co_return common::failure(SummaryErrorKind::Model, "model returned empty output");
                    std::erase(due, slot);
                    co_return nlohmann::json::object();
                },
                .now_ms = [] { return std::int64_t{5'000'000}; },
            },
            log);
    }

    void tick(SlotSummarizer& summarizer) { test_support::run_coroutine(io, summarizer.tick()); }

    asio::io_context io;
    LinesSink sink;
    common::Logger log{"", common::LogOptions{.sink = &sink}};
    bool ocr_in_flight = false;
    T2Conditions conditions = kIdleOnMains;
    bool assistant_ready = true;
    std::vector<std::int64_t> due;
    std::set<std::int64_t> failing;
    std::vector<std::int64_t> runs;
    std::vector<std::int64_t> due_asked_at;
    std::function<void()> on_run;
};

TEST_F(SlotSummarizerTest, HoldsOffOncePerReasonAndSaysWhenItResumes) {
    auto summarizer = make();
    const std::vector<T2Conditions> readings{
        {.on_ac_power = false, .battery_fraction = 0.9, .seconds_since_user_input = 600.0, .load_per_core = 0.1},
        {.on_ac_power = false, .battery_fraction = 0.9, .seconds_since_user_input = 600.0, .load_per_core = 0.1},
        {.on_ac_power = true, .battery_fraction = std::nullopt, .seconds_since_user_input = 4.0, .load_per_core = 0.1},
        {.on_ac_power = true, .battery_fraction = std::nullopt, .seconds_since_user_input = 9.0, .load_per_core = 0.1},
        kIdleOnMains,
        kIdleOnMains,
    };
    for (const auto& reading : readings) {
        conditions = reading;
        tick(summarizer);
    }
    EXPECT_EQ(sink.take(), (std::vector<std::string>{
                               "slot.t2 sweeper: holding off \u2014 on battery",
                               "slot.t2 sweeper: holding off \u2014 in use 4s ago, needs 30s",
                               "slot.t2 sweeper: holding off \u2014 in use 9s ago, needs 30s",
                               "slot.t2 sweeper: conditions met, resuming",
                           }));
    EXPECT_EQ(due_asked_at.size(), 2U) << "only the two ticks that met the conditions swept";
}

TEST_F(SlotSummarizerTest, WithoutAnAssistantReadsNoSlotUntilOneIsReady) {
    auto summarizer = make();
    due = {100};
    assistant_ready = false;
    tick(summarizer);
    tick(summarizer);
    EXPECT_TRUE(due_asked_at.empty());
    EXPECT_TRUE(runs.empty());
    assistant_ready = true;
    tick(summarizer);
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100}));
    EXPECT_EQ(sink.take(), (std::vector<std::string>{
                               "slot.t2 sweeper: holding off \u2014 no assistant is ready",
                               "slot.t2 sweeper: conditions met, resuming",
                               "slot.t2 sweeper: summarised slot=100",
                           }));
}

TEST_F(SlotSummarizerTest, RunsTheTwoOldestDueSlotsPerTick) {
    auto summarizer = make();
    due = {100, 200, 300, 400, 500};
    tick(summarizer);
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100, 200}));
    tick(summarizer);
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100, 200, 300, 400}));
    EXPECT_EQ(sink.take(), (std::vector<std::string>{
                               "slot.t2 sweeper: summarised slot=100", "slot.t2 sweeper: summarised slot=200",
                               "slot.t2 sweeper: summarised slot=300", "slot.t2 sweeper: summarised slot=400"}));
    EXPECT_EQ(due_asked_at, (std::vector<std::int64_t>{5'000'000, 5'000'000}));
}

TEST_F(SlotSummarizerTest, GivesUpOnASlotAfterThreeFailedAttempts) {
    auto summarizer = make();
    due = {100, 200, 300, 400};
    failing = {100};
    for (int i = 0; i < 4; ++i) tick(summarizer);
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100, 200, 100, 300, 100, 400}));
    EXPECT_EQ(sink.take(), (std::vector<std::string>{
                               "slot.t2 sweeper: slot=100 attempt=1/3 failed: model returned empty output",
                               "slot.t2 sweeper: summarised slot=200",
                               "slot.t2 sweeper: slot=100 attempt=2/3 failed: model returned empty output",
                               "slot.t2 sweeper: summarised slot=300",
                               "slot.t2 sweeper: slot=100 attempt=3/3 failed: model returned empty output",
                               "slot.t2 sweeper: summarised slot=400",
                           }));
}

TEST_F(SlotSummarizerTest, DoesNothingWhileOcrRuns) {
    auto summarizer = make();
    due = {100};
    ocr_in_flight = true;
    conditions.on_ac_power = false;
    conditions.battery_fraction = 0.5;
    tick(summarizer);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(due_asked_at.empty());
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(SlotSummarizerTest, AShutdownDuringARunStopsAfterTheSweep) {
    auto summarizer = make();
    due = {100, 200};
    WatchFlag shutdown;
    on_run = [&] { shutdown.set(true); };
    test_support::run_coroutine(io, run_slot_summarizer_ticks(shutdown, std::chrono::hours(1), summarizer, log));
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100, 200}));
    EXPECT_EQ(sink.take(),
              (std::vector<std::string>{"slot.t2 sweeper: summarised slot=100", "slot.t2 sweeper: summarised slot=200",
                                        "slot.t2 sweeper: stopped"}));
}

}  // namespace
}  // namespace vantorel::daemon
