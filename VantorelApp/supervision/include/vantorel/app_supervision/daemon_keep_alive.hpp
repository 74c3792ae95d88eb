// Keeps the daemon running for the application's views, over the supervisor: each start's
// outcome is kept (the last failure whole, its kind and its text, shown until a start succeeds,
// and how many starts failed in a row), and a loop runs the views' pass (a start, then what follows it) again after a
// pause that grows while the daemon cannot start. A start that becomes possible (the keyring was unlocked) runs a pass
// at once instead of waiting out the pause. The pause is waited on the sleeper handed in (the event loop's timer
// unless a test hands in its own). Threading: GUI thread only; every wait suspends the calling task.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/shell/owned_sleep.hpp"

namespace vantorel::app {

// The keep-alive's pause after a pass, by the starts that failed in a row before it.
[[nodiscard]] std::chrono::milliseconds keepAlivePause(int failedStartsInARow);

class DaemonKeepAlive final : public QObject {
    Q_OBJECT

public:
    explicit DaemonKeepAlive(DaemonSupervisor& supervisor, shell::Sleeper sleeper = shell::steadySleeper(),
                             QObject* parent = nullptr);

    [[nodiscard]] DaemonSupervisor& supervisor() const noexcept { return supervisor_; }
    // Starts the daemon when none answers and keeps the outcome.
    QCoro::Task<StartResult> start();
    // Why the last start failed, while no start has succeeded since.
    [[nodiscard]] const std::optional<SupervisorError>& startFailure() const noexcept { return startFailure_; }
    // The last failure's text as the views show it; empty while there is none.
    [[nodiscard]] QString startFailureText() const;
    [[nodiscard]] int failedStartsInARow() const noexcept { return failedStartsInARow_; }

    // Runs `pass` now and again after each pause, for as long as this lives. Call once.
    void run(std::function<QCoro::Task<>()> pass);

Q_SIGNALS:
    // Every failed start, with the start's own error.
    void startFailed(const vantorel::app::SupervisorError& failure);
    // startFailure() came, went or says something else.
    void startFailureChanged();

private:
    QCoro::Task<> loop();

    DaemonSupervisor& supervisor_;
    shell::Sleeper sleeper_;
    std::function<QCoro::Task<>()> pass_;
    std::optional<SupervisorError> startFailure_;
    int failedStartsInARow_ = 0;
};

}  // namespace vantorel::app
