// Runs a blocking call (a daemon client request, a keyring or file read) off the calling thread
// and brings its result back to it. The calls share one small QThreadPool of their own, so they
// never take the global pool's threads from QtConcurrent users, and never run on the GUI thread.
//
// Coroutine form, from a QCoro::Task on a thread with an event loop (the GUI thread):
//     auto call = clientCall([client] { return client->status(); });
//     const auto status = co_await call;
// resumes on the awaiting thread. The call is named before it is awaited, and `co_await
// clientCall(...)` does not compile: GCC 12 destroys a lambda temporary twice when it sits in
// the same full-expression as a co_await (its captures are released twice). The same holds for
// any lambda written inside a co_await expression. After each co_await, check the generation counter or the
// cancellation token before touching what the reply is for: the world may have moved on.
// Callback form, for code that is not a coroutine:
//     clientCall(this, [client] { return client->status(); }, [this](auto status) { ... });
// `done` runs on `context`'s thread, and not at all when `context` is gone by then.
// Threading: both forms may be started from any thread; the call runs on a pool thread and
// must not touch Qt objects that live elsewhere.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>
#include <QtCore/QThreadPool>

#include <coroutine>
#include <type_traits>
#include <utility>

namespace vantorel::shell {

// At most four calls run at once; more wait in the pool's queue.
QThreadPool& clientCallPool();

// A call under way; awaited once, as a named value.
template <class T>
class [[nodiscard]] PendingClientCall {
public:
    explicit PendingClientCall(QFuture<T> future) : future_(std::move(future)) {}

    struct Awaiter {
        QFuture<T> future;

        [[nodiscard]] bool await_ready() const { return future.isFinished(); }
        void await_suspend(std::coroutine_handle<> awaiting) {
            // The watcher lives on the awaiting thread, so the coroutine resumes there.
            auto* watcher = new QFutureWatcher<T>();
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
                watcher->deleteLater();
                awaiting.resume();
            });
            watcher->setFuture(future);
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>) return future.result();
        }
    };

    Awaiter operator co_await() & { return Awaiter{future_}; }
    Awaiter operator co_await() && = delete;

private:
    QFuture<T> future_;
};

template <class Call>
[[nodiscard]] auto clientCall(Call call) -> PendingClientCall<std::invoke_result_t<Call&>> {
    return PendingClientCall<std::invoke_result_t<Call&>>(QtConcurrent::run(&clientCallPool(), std::move(call)));
}

template <class Call, class Done>
void clientCall(QObject* context, Call call, Done done) {
    QtConcurrent::run(&clientCallPool(), std::move(call)).then(context, std::move(done));
}

}  // namespace vantorel::shell
