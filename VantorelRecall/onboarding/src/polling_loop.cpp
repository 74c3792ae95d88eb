#include "vantorel/onboarding/polling_loop.hpp"

#include <QtCore/QPointer>

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::onboarding {

PollingLoop::PollingLoop(std::chrono::milliseconds interval, Sleeper sleeper, QObject* parent)
    : QObject(parent), interval_(interval), sleeper_(std::move(sleeper)) {}

void PollingLoop::start(Tick tick) {
    tick_ = std::move(tick);
    ++generation_;
    watching_ = true;
    if (running_) return;
    running_ = true;
    [[maybe_unused]] auto loop = run();
}

void PollingLoop::stop() {
    ++generation_;
    watching_ = false;
}

QCoro::Task<> PollingLoop::run() {
    const shell::WaitScope scope(this);
    while (true) {
        auto wait = sleeper_(*this, interval_);
        if (!co_await scope.wait(std::move(wait))) co_return;
        if (!watching_) break;
        // The tick may be replaced while it runs; this run keeps its own copy.
        auto tick = tick_;
        const auto generation = generation_;
        auto isCurrent = [scope, loop = this, generation] {
            return scope.isCurrent() && loop->watching_ && loop->generation_ == generation;
        };
        auto answer = tick(std::move(isCurrent));
        auto keepGoingLoaded = co_await scope.wait(std::move(answer));
        if (!keepGoingLoaded) co_return;
        const bool keepGoing = *keepGoingLoaded;
        if (!watching_) break;
        // A start() during the tick asked for more: its answer no longer decides.
        if (generation_ == generation && !keepGoing) break;
    }
    watching_ = false;
    running_ = false;
}

}  // namespace vantorel::onboarding
