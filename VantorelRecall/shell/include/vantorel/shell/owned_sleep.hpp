// A coroutine's pause that ends with the object it pauses for. A loop that sleeps between passes
// on QCoro::sleepFor keeps its timer in its own frame: when nothing resumes it (its owner gone,
// or the program ending while it sleeps) the frame and the timer hold each other and nothing
// else holds them. Here the timer is a child of the owner, and the owner's end resumes the
// coroutine at once, which then finds its owner gone and finishes.
//
//     QPointer self(this);
//     while (self) {
//         co_await pass();
//         co_await shell::sleepFor(*this, pause);  // resumes early when `this` is destroyed
//     }
//
// Threading: the owner's thread, which runs an event loop.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <coroutine>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vantorel::shell {

class OwnedSleep {
public:
    OwnedSleep(QObject& owner, std::chrono::milliseconds pause) : owner_(&owner), pause_(pause) {}

    [[nodiscard]] bool await_ready() const noexcept { return owner_.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}

private:
    QPointer<QObject> owner_;
    std::chrono::milliseconds pause_;
};

// Waits `pause`, or until `owner` is destroyed, whichever comes first. The coroutine runs on
// inside the owner's destruction then: it checks that its owner is gone (a QPointer, or a token
// the owner's members cancel) before touching anything of it.
[[nodiscard]] inline OwnedSleep sleepFor(QObject& owner, std::chrono::milliseconds pause) {
    return OwnedSleep(owner, pause);
}

// A pause handed in to what waits between passes, so that its tests end the pause themselves: a
// wait of the given length for `owner`, which ends early when the owner is destroyed.
using Sleeper = std::function<QCoro::Task<>(QObject& owner, std::chrono::milliseconds)>;
// The event loop's monotonic timer (sleepFor).
[[nodiscard]] Sleeper steadySleeper();

}  // namespace vantorel::shell
