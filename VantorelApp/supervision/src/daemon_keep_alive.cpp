#include "vantorel/app_supervision/daemon_keep_alive.hpp"

#include <QtCore/QPointer>

#include <algorithm>
#include <utility>

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::app {

std::chrono::milliseconds keepAlivePause(int failedStartsInARow) {
    // One second after a daemon that answered (or was started): one that dies is back at once.
    // One that cannot start is tried after 2, 4, 8 ... seconds, at most a minute apart.
    if (failedStartsInARow <= 0) return std::chrono::seconds(1);
    const std::chrono::milliseconds doubled = std::chrono::seconds(1LL << std::min(failedStartsInARow, 6));
    return std::min<std::chrono::milliseconds>(doubled, std::chrono::seconds(60));
}

DaemonKeepAlive::DaemonKeepAlive(DaemonSupervisor& supervisor, shell::Sleeper sleeper, QObject* parent)
    : QObject(parent), supervisor_(supervisor), sleeper_(std::move(sleeper)) {}

QCoro::Task<StartResult> DaemonKeepAlive::start() {
    const shell::WaitScope scope(this);
    // The answer is the caller's either way; only a keep-alive that lives on acts on it.
    auto started = co_await supervisor_.startIfNeeded();
    if (!scope.isCurrent()) co_return started;
    failedStartsInARow_ = started ? 0 : failedStartsInARow_ + 1;
    std::optional<SupervisorError> failure;
    if (!started) {
        failure = started.error();
        Q_EMIT startFailed(*failure);
    }
    if (failure != startFailure_) {
        startFailure_ = std::move(failure);
        Q_EMIT startFailureChanged();
    }
    co_return started;
}

QString DaemonKeepAlive::startFailureText() const {
    return startFailure_ ? QString::fromStdString(startFailure_->text()) : QString();
}

void DaemonKeepAlive::run(std::function<QCoro::Task<>()> pass) {
    if (pass_) return;
    pass_ = std::move(pass);
    // The loop may be waiting out its pause after failed starts: start at once instead.
    connect(&supervisor_, &DaemonSupervisor::startBecamePossible, this, [this] {
        failedStartsInARow_ = 0;
        pass_();
    });
    loop();
}

QCoro::Task<> DaemonKeepAlive::loop() {
    const shell::WaitScope scope(this);
    while (scope.isCurrent()) {
        if (!co_await scope.wait(pass_())) co_return;
        if (!co_await scope.wait(sleeper_(*this, keepAlivePause(failedStartsInARow_)))) co_return;
    }
}

}  // namespace vantorel::app
