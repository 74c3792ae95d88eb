// A poll that repeats while it has something to watch: after each interval it runs its tick, and
// goes on while the tick answers true. At most one loop runs, so at most one tick waits at a
// time: start() while the loop runs only replaces the tick; stop() ends it at its next check; and
// start() while a stopped loop is still finishing its last tick takes that loop back instead of
// beginning a second one. A tick outlived by a start() or stop() learns it from `isCurrent`
// after its own wait, and should then only record what it read, not act on it.
// The wait is injectable, so tests drive the interval themselves.
// Threading: GUI thread; the owner outlives nothing here (the loop checks that it still exists).
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <cstdint>
#include <functional>

#include <qcoro/qcorotask.h>

#include "vantorel/shell/owned_sleep.hpp"

namespace vantorel::onboarding {

using shell::Sleeper;
using shell::steadySleeper;

class PollingLoop final : public QObject {
    Q_OBJECT
public:
    // The tick answers whether to keep polling.
    using IsCurrent = std::function<bool()>;
    using Tick = std::function<QCoro::Task<bool>(IsCurrent isCurrent)>;

    PollingLoop(std::chrono::milliseconds interval, Sleeper sleeper, QObject* parent = nullptr);

    void start(Tick tick);
    void stop();
    // Started and not stopped.
    [[nodiscard]] bool isWatching() const noexcept { return watching_; }
    // A loop is alive, watching or finishing its last tick.
    [[nodiscard]] bool isRunning() const noexcept { return running_; }

private:
    QCoro::Task<> run();

    std::chrono::milliseconds interval_;
    Sleeper sleeper_;
    Tick tick_;
    // Counts start() and stop() calls: a tick is current while it stays unchanged.
    std::uint64_t generation_ = 0;
    bool watching_ = false;
    bool running_ = false;
};

}  // namespace vantorel::onboarding
