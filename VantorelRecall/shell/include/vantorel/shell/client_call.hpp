// Runs a blocking call (a daemon client request, a keyring or file read) off the calling thread
// and brings its result back to it. The calls share one small QThreadPool of their own, so they
// never take the global pool's threads from QtConcurrent users, and never run on the GUI thread.
//
// Coroutine form, from a QCoro::Task on a thread with an event loop (the GUI thread):
//     auto call = [client] { return client->status(); };
//     const auto status = co_await clientCall(std::move(call));
// (name the lambda: GCC 12 destroys a lambda temporary of a co_await expression twice)
// resumes on the awaiting thread. After each co_await, check the generation counter or the
// cancellation token before touching what the reply is for: the world may have moved on.
// Callback form, for code that is not a coroutine:
//     clientCall(this, [client] { return client->status(); }, [this](auto status) { ... });
// `done` runs on `context`'s thread, and not at all when `context` is gone by then.
// Threading: both forms may be started from any thread; the call runs on a pool thread and
// must not touch Qt objects that live elsewhere.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace vantorel::shell {

// At most four calls run at once; more wait in the pool's queue.
QThreadPool& clientCallPool();

// Results travel behind a shared_ptr, so move-only results (secure buffers) pass through
// QFuture, which copies what it holds.
template <class Call>
[[nodiscard]] auto clientCall(Call call) -> QCoro::Task<std::invoke_result_t<Call&>> {
    using Result = std::invoke_result_t<Call&>;
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    auto future = QtConcurrent::run(&clientCallPool(),
                                    [call = std::move(call)]() mutable { return std::make_shared<Result>(call()); });
    auto result = co_await future;
    co_return std::move(*result);
}

template <class Call, class Done>
void clientCall(QObject* context, Call call, Done done) {
    using Result = std::invoke_result_t<Call&>;
    QtConcurrent::run(&clientCallPool(), [call = std::move(call)]() mutable {
        return std::make_shared<Result>(call());
    }).then(context, [done = std::move(done)](std::shared_ptr<Result> result) mutable { done(std::move(*result)); });
}

}  // namespace vantorel::shell
