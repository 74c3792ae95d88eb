#include "vantorel/timeline/scrub_inertia.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::timeline {

void ScrubInertia::fingerMoved(double delta) {
    if (velocity != 0 && delta != 0 && std::signbit(velocity) != std::signbit(delta)) velocity = 0;
}

void ScrubInertia::release(double pointsPerSecond) {
    if (!std::isfinite(pointsPerSecond)) return;
    double value = pointsPerSecond;
    if (velocity == 0 || std::signbit(velocity) == std::signbit(value)) value += velocity;
    velocity = std::clamp(value, -maximumVelocity, maximumVelocity);
}

double ScrubInertia::step(double dt) {
    if (dt > 0 && std::abs(velocity) > restThreshold) {
        const double f = std::exp(-friction * dt);
        const double travel = (1 - f) * velocity / friction;
        velocity *= f;
        return travel;
    }
    velocity = 0;
    return 0;
}

void FlickSampler::dropOlderThanWindow(double at) {
    std::erase_if(samples_, [&](const Sample& sample) { return at - sample.time > window; });
}

void FlickSampler::record(double delta, double at) {
    samples_.push_back({at, delta});
    dropOlderThanWindow(at);
}

double FlickSampler::releaseVelocity(double at) {
    dropOlderThanWindow(at);
    double result = 0;
    if (!samples_.empty()) {
        double sum = 0;
        for (const Sample& sample : samples_) sum += sample.delta;
        result = sum / std::max(at - samples_.front().time, 1.0 / 120.0);
    }
    samples_.clear();
    return result;
}

}  // namespace vantorel::timeline
