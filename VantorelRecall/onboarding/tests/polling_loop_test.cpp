#include "vantorel/onboarding/polling_loop.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "vantorel/recall_testing/manual_clock.hpp"

namespace vantorel::onboarding {
namespace {

using recall_testing::ManualClock;

// A tick whose answer waits until answer(); counts the ticks running at once.
class HeldTick final : public QObject {
    Q_OBJECT
public:
    int started = 0;
    int running = 0;
    int mostAtOnce = 0;
    std::vector<bool> currentAfterWait;

    PollingLoop::Tick tick(bool keepGoing) {
        return [this, keepGoing](PollingLoop::IsCurrent isCurrent) -> QCoro::Task<bool> {
            ++started;
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await qCoro(this, &HeldTick::answered);
            --running;
            currentAfterWait.push_back(isCurrent());
            co_return keepGoing;
        };
    }
    void answer() {
        Q_EMIT answered();
        ManualClock::settle();
    }

Q_SIGNALS:
    void answered();
};

class PollingLoopTest : public ::testing::Test {
protected:
    ManualClock clock;
    HeldTick ticks;
    PollingLoop loop{std::chrono::milliseconds(600), clock.sleeper()};
    void TearDown() override {
        loop.stop();
        ticks.answer();
        clock.advance();
    }
};

TEST_F(PollingLoopTest, TicksAfterEachIntervalUntilTheTickSaysStop) {
    loop.start(ticks.tick(true));
    EXPECT_EQ(ticks.started, 0);
    clock.advance();
    ticks.answer();
    clock.advance();
    EXPECT_EQ(ticks.started, 2);
    loop.start(ticks.tick(false));
    ticks.answer();
    EXPECT_TRUE(loop.isWatching());  // the start came during the tick: its answer does not decide
    clock.advance();
    ticks.answer();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_EQ(clock.requested, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(600)));
}

TEST_F(PollingLoopTest, ARestartWhileAStoppedLoopFinishesItsTickNeverRunsTwoTicksAtOnce) {
    loop.start(ticks.tick(true));
    clock.advance();
    ASSERT_EQ(ticks.running, 1);
    loop.stop();
    loop.start(ticks.tick(true));
    loop.start(ticks.tick(true));
    EXPECT_EQ(clock.pending, 0);  // no second loop waits beside the running tick
    ticks.answer();
    EXPECT_EQ(ticks.currentAfterWait, std::vector{false});
    EXPECT_TRUE(loop.isWatching());
    clock.advance();
    EXPECT_EQ(ticks.started, 2);
    EXPECT_EQ(ticks.mostAtOnce, 1);
}

TEST_F(PollingLoopTest, StopEndsTheLoopAtItsNextCheck) {
    loop.start(ticks.tick(true));
    loop.stop();
    clock.advance();
    EXPECT_EQ(ticks.started, 0);
    EXPECT_FALSE(loop.isRunning());
}

}  // namespace
}  // namespace vantorel::onboarding

#include "polling_loop_test.moc"
