#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vantorel/timeline/scroll_scrubber.hpp"

namespace vantorel::timeline {
namespace {

struct Callback {
    double delta;
    bool isPrecise;
    bool ended;
};

// A scrubber on a hand-driven clock, with its frames fed like a display link.
class Scrub {
public:
    explicit Scrub(bool metrics = false)
        : scrubber(
              [this](double d, bool p, bool e) {
                  calls.push_back({d, p, e});
              },
              [this] { return now; }, ScrubFrameMetrics(metrics)) {}

    void frameAfter(double seconds) {
        now += seconds;
        scrubber.frame(now);
    }
    // Frames at 120 Hz until the scrubber stops asking for them.
    void runToRest(int limit = 2000) {
        for (int i = 0; i < limit && scrubber.frameClockWanted(); ++i) frameAfter(1.0 / 120);
    }
    int endedCount() const {
        int n = 0;
        for (const Callback& c : calls) n += c.ended;
        return n;
    }

    double now = 100;
    std::vector<Callback> calls;
    ScrollScrubber scrubber;
};

TEST(ScrubInertiaTest, StepDecaysExponentiallyAndStopsAtRest) {
    ScrubInertia inertia;
    inertia.release(5000);
    const double travel = inertia.step(0.01);
    EXPECT_NEAR(travel, (1 - std::exp(-0.026)) * 5000 / 2.6, 1e-9);
    EXPECT_NEAR(inertia.velocity, 5000 * std::exp(-0.026), 1e-9);
    inertia.velocity = 14;
    EXPECT_EQ(inertia.step(0.01), 0);
    EXPECT_FALSE(inertia.isCoasting());
    inertia.velocity = 100;
    EXPECT_EQ(inertia.step(0), 0);
    EXPECT_EQ(inertia.velocity, 0);
}

TEST(ScrubInertiaTest, ReleasesAccumulateClampAndIgnoreNonFiniteValues) {
    const struct {
        double before;
        double release;
        double after;
    } cases[] = {
        {0, 5000, 5000},          {5000, 5000, 10000}, {5000, -5000, -5000}, {0, 40000, 30000},
        {-20000, -20000, -30000}, {800, NAN, 800},     {800, INFINITY, 800}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        ScrubInertia inertia{c.before};
        inertia.release(c.release);
        EXPECT_EQ(inertia.velocity, c.after) << c.before << " " << c.release;
    }
    ScrubInertia coasting{5000};
    coasting.fingerMoved(0);
    coasting.fingerMoved(3);
    EXPECT_EQ(coasting.velocity, 5000);
    coasting.fingerMoved(-1);
    EXPECT_EQ(coasting.velocity, 0);
}

TEST(FlickSamplerTest, VelocityOverTheLastNinetyMilliseconds) {
    FlickSampler flick;
    flick.record(1000, 0.0);  // falls out of the window
    flick.record(100, 0.94);
    flick.record(100, 0.96);
    flick.record(100, 0.99);
    EXPECT_NEAR(flick.releaseVelocity(1.0), 300 / 0.06, 1e-6);
    EXPECT_EQ(flick.releaseVelocity(1.0), 0);  // cleared
    flick.record(10, 2.0);
    EXPECT_NEAR(flick.releaseVelocity(2.0), 10 * 120.0, 1e-9);
}

TEST(ScrollScrubberTest, AWheelNotchIsOneCallbackThenOneEnd) {
    Scrub s;
    s.scrubber.acceptLine(3);
    s.scrubber.acceptLine(4);  // same frame: summed
    EXPECT_TRUE(s.scrubber.frameClockWanted());
    s.frameAfter(0.008);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].delta, 7);
    EXPECT_FALSE(s.calls[0].isPrecise);
    EXPECT_FALSE(s.calls[0].ended);
    s.frameAfter(0.008);
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[1].delta, 0);
    EXPECT_FALSE(s.calls[1].isPrecise);
    EXPECT_TRUE(s.calls[1].ended);
    EXPECT_FALSE(s.scrubber.frameClockWanted());
}

TEST(ScrollScrubberTest, TrackpadBeganDeltaIsNotDeliveredAndARestingFingerEndsAfterQuiet) {
    Scrub s;
    s.scrubber.acceptPrecise(-8, ScrollPhase::began, s.now);
    s.frameAfter(0.008);
    EXPECT_TRUE(s.calls.empty());
    s.scrubber.acceptPrecise(-12, ScrollPhase::changed, s.now);
    s.frameAfter(0.008);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].delta, -12);
    EXPECT_TRUE(s.calls[0].isPrecise);
    const double lastEvent = s.now - 0.008;
    while (s.endedCount() == 0 && s.now < lastEvent + 1) s.frameAfter(0.005);
    ASSERT_EQ(s.endedCount(), 1);
    EXPECT_GE(s.now - lastEvent, ScrollScrubber::quietEnd);
    EXPECT_LT(s.now - lastEvent, ScrollScrubber::quietEnd + 0.006);
}

TEST(ScrollScrubberTest, AFlickCoastsWithDecayingTravelThenEndsOnce) {
    Scrub s;
    s.scrubber.acceptPrecise(0, ScrollPhase::began, s.now);
    for (int i = 0; i < 3; ++i) {
        s.now += 0.02;
        s.scrubber.acceptPrecise(100, ScrollPhase::changed, s.now);
    }
    s.now += 0.02;  // oldest sample 0.06 s before the release
    s.scrubber.acceptPrecise(0, ScrollPhase::ended, s.now);
    EXPECT_NEAR(s.scrubber.inertia().velocity, 5000, 1e-6);
    s.runToRest();
    ASSERT_GE(s.calls.size(), 3u);
    EXPECT_NEAR(s.calls[0].delta, 300 + (1 - std::exp(-2.6 / 120)) * 5000 / 2.6, 1e-6);
    for (std::size_t i = 2; i + 1 < s.calls.size(); ++i) {
        EXPECT_GT(s.calls[i].delta, 0);
        EXPECT_LT(s.calls[i].delta, s.calls[i - 1].delta);
    }
    EXPECT_TRUE(s.calls.back().ended);
    EXPECT_EQ(s.endedCount(), 1);
    EXPECT_EQ(s.scrubber.inertia().velocity, 0);
}

TEST(ScrollScrubberTest, FramesClampLongGapsAndTheFirstFrameUsesTheNominalStep) {
    Scrub s;
    s.scrubber.acceptPrecise(0, ScrollPhase::began, s.now);
    s.scrubber.acceptPrecise(1000, ScrollPhase::changed, s.now + 0.01);
    s.now += 0.01;
    s.scrubber.acceptPrecise(0, ScrollPhase::ended, s.now + 0.01);
    const double velocity = s.scrubber.inertia().velocity;
    s.frameAfter(0.5);  // first frame after an event: 1/120 s whatever the gap
    EXPECT_NEAR(s.calls.back().delta, 1000 + (1 - std::exp(-2.6 / 120)) * velocity / 2.6, 1e-6);
    const double next = s.scrubber.inertia().velocity;
    s.frameAfter(0.2);  // at most 0.05 s
    EXPECT_NEAR(s.calls.back().delta, (1 - std::exp(-2.6 * 0.05)) * next / 2.6, 1e-6);
}

TEST(ScrollScrubberTest, CancelEndsWithoutCoastingAndMetricsSummariseTheScrub) {
    Scrub s(true);
    s.scrubber.acceptPrecise(0, ScrollPhase::began, s.now);
    s.scrubber.acceptPrecise(50, ScrollPhase::changed, s.now);
    s.frameAfter(0.008);
    s.scrubber.acceptPrecise(0, ScrollPhase::cancelled, s.now);
    s.runToRest();
    EXPECT_EQ(s.endedCount(), 1);
    ASSERT_TRUE(s.scrubber.lastMetricsLine());
    EXPECT_EQ(*s.scrubber.lastMetricsLine(),
              "[vantorel-ui-perf] callbacks=1 hz=0.0 interval_p95_ms=0.00 interval_max_ms=0.00 over_12.5ms=0 "
              "over_16.7ms=0 handler_p95_ms=0.000 handler_max_ms=0.000 settle_ms=0.000");
}

TEST(ScrubFrameMetricsTest, PercentilesCountsAndRate) {
    EXPECT_EQ(ScrubFrameMetrics::percentile({1, 2, 3, 4}, 0.95), 4);
    EXPECT_EQ(ScrubFrameMetrics::percentile({}, 0.95), 0);
    ScrubFrameMetrics metrics(true);
    EXPECT_FALSE(metrics.finish(0));
    metrics.record(std::nullopt, 0.001);
    metrics.record(0.010, 0.002);
    metrics.record(0.020, 0.0005);
    EXPECT_EQ(*metrics.finish(0.0042),
              "[vantorel-ui-perf] callbacks=3 hz=66.7 interval_p95_ms=20.00 interval_max_ms=20.00 over_12.5ms=1 "
              "over_16.7ms=1 handler_p95_ms=2.000 handler_max_ms=2.000 settle_ms=4.200");
    EXPECT_FALSE(metrics.finish(0));
    ScrubFrameMetrics off(false);
    off.record(0.01, 0.01);
    EXPECT_FALSE(off.finish(0));
}

TEST(ScrollScrubberTest, AxisChoiceAndDocumentDeferral) {
    EXPECT_EQ(scrubDelta(5, 3, true), 5);
    EXPECT_EQ(scrubDelta(3, 3, false), 3);
    EXPECT_EQ(scrubDelta(1, 3, true), std::nullopt);
    EXPECT_TRUE(documentKeepsVerticalScroll(300, 500, 1000));
    EXPECT_FALSE(documentKeepsVerticalScroll(800, 500, 1000));
    EXPECT_FALSE(documentKeepsVerticalScroll(40, 500, 1000));
    EXPECT_FALSE(documentKeepsVerticalScroll(300, 80, 1000));
}

}  // namespace
}  // namespace vantorel::timeline
