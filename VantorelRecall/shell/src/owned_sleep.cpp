#include "vantorel/shell/owned_sleep.hpp"

#include <QtCore/QTimer>

#include <memory>

namespace vantorel::shell {

void OwnedSleep::await_suspend(std::coroutine_handle<> waiting) {
    auto* timer = new QTimer(owner_.data());
    timer->setSingleShot(true);
    // Whichever comes first resumes the coroutine, once: the timeout, or the owner's end, which
    // deletes the timer with the owner's other children.
    auto ownerEnded = std::make_shared<QMetaObject::Connection>();
    *ownerEnded = QObject::connect(timer, &QObject::destroyed, [waiting] { waiting.resume(); });
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ownerEnded, waiting] {
        QObject::disconnect(*ownerEnded);
        timer->deleteLater();
        waiting.resume();
    });
    timer->start(pause_);
}

Sleeper steadySleeper() {
    return [](QObject& owner, std::chrono::milliseconds pause) -> QCoro::Task<> { co_await sleepFor(owner, pause); };
}

}  // namespace vantorel::shell
