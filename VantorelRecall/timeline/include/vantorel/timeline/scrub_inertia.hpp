// Trackpad coasting for the timeline scrub: ScrubInertia decays a release velocity exponentially
// and says how far it carries per frame; FlickSampler turns the finger's last 90 ms of deltas into
// that release velocity. Plain values with times passed in (seconds); any thread.
#pragma once

#include <deque>

namespace vantorel::timeline {

struct ScrubInertia {
    static constexpr double friction = 2.6;
    static constexpr double maximumVelocity = 30000;
    static constexpr double restThreshold = 14;

    // Points per second; 0 means not coasting.
    double velocity = 0;

    [[nodiscard]] bool isCoasting() const { return velocity != 0; }
    // A finger moving against the coast stops it; touching or moving along it does not.
    void fingerMoved(double delta);
    // Repeated flicks in one direction accelerate; a non-finite value is ignored.
    void release(double pointsPerSecond);
    // Points travelled over dt; ends the coast once it has slowed to the rest threshold.
    double step(double dt);
    void stop() { velocity = 0; }
    bool operator==(const ScrubInertia&) const = default;
};

class FlickSampler {
public:
    static constexpr double window = 0.09;

    void record(double delta, double at);
    // Sum of the deltas in the window over the time they span; clears the samples.
    double releaseVelocity(double at);
    void reset() { samples_.clear(); }

private:
    struct Sample {
        double time;
        double delta;
    };
    void dropOlderThanWindow(double at);
    std::deque<Sample> samples_;
};

}  // namespace vantorel::timeline
