// Runs a blocking call (a daemon client request, a keyring or file read) off the calling thread
// and brings its result back to it. The calls share one small QThreadPool of their own, so they
// never take the global pool's threads from QtConcurrent users, and never run on the GUI thread.
//
// Coroutine form, from a QCoro::Task on a thread with an event loop (the GUI thread):
//     const auto status = co_await clientCall([client] { return client->status(); });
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

#include <type_traits>
#include <utility>

namespace vantorel::shell {

// At most four calls run at once; more wait in the pool's queue.
QThreadPool& clientCallPool();

template <class Call>
[[nodiscard]] auto clientCall(Call call) -> QCoro::Task<std::invoke_result_t<Call&>> {
    co_return co_await QtConcurrent::run(&clientCallPool(), std::move(call));
}

template <class Call, class Done>
void clientCall(QObject* context, Call call, Done done) {
    QtConcurrent::run(&clientCallPool(), std::move(call)).then(context, std::move(done));
}

}  // namespace vantorel::shell
