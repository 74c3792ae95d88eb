// Runs a blocking call (a daemon client request, a keyring or file read) off the calling thread
// and brings its result back to it. The calls share one small QThreadPool of their own, so they
// never take the global pool's threads from QtConcurrent users, and never run on the GUI thread.
//
// Coroutine form, from a QCoro::Task on a thread with an event loop (the GUI thread):
//     auto status = co_await callFor(this, [](auto daemon) { return daemon->status(); }, daemon_);
//     if (!status) co_return;   // `this` is gone: touch nothing
// resumes on the awaiting thread with the call's result, or empty when `receiver` was destroyed
// while the call ran. A model that drops stale replies names its generation counter too:
//     auto listed = co_await callFor(this, generation_, [](auto daemon) { return daemon->list(); }, daemon_);
// resumes empty as well when the counter advanced since the call started. `clientCall(call,
// args...)` is the same without a receiver, for code that does not belong to one.
// The call gets its state as arguments, copied when the call starts, and captures nothing that
// needs destroying: the forms reject a capturing lambda at compile time (co_await_operand.hpp).
// Callback form, for code that is not a coroutine:
//     clientCall(this, [client] { return client->status(); }, [this](auto status) { ... });
// `done` runs on `context`'s thread, and not at all when `context` is gone by then.
// Threading: every form may be started from any thread; the call runs on a pool thread and
// must not touch Qt objects that live elsewhere.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vantorel/common/co_await_operand.hpp"
#include "vantorel/shell/generation_counter.hpp"

namespace vantorel::shell {

// At most four calls run at once; more wait in the pool's queue.
QThreadPool& clientCallPool();

// What the call is given: its own copy of each argument, as an lvalue.
template <class Arg>
using CopyOf = std::decay_t<Arg>;
template <class Arg>
using CopyRef = std::add_lvalue_reference_t<CopyOf<Arg>>;

template <class Call, class... Args>
using CallResult = std::invoke_result_t<Call&, CopyRef<Args>...>;

// A call the coroutine forms accept: invocable with its arguments' copies, itself destroying
// nothing (lambdas are such temporaries too), and each argument a safe operand.
template <class Call, class... Args>
concept BlockingCall = std::is_invocable_v<Call&, CopyRef<Args>...> && std::is_trivially_destructible_v<Call> &&
    (common::SafeCoAwaitOperand<Args>&&...);

namespace detail {

// Results travel behind a shared_ptr, so move-only results (secure buffers) pass through
// QFuture, which copies what it holds.
template <class Call, class... Args>
auto startCall(Call call, Args&&... args) -> QFuture<std::shared_ptr<CallResult<Call, Args...>>> {
    using Result = CallResult<Call, Args...>;
    return QtConcurrent::run(
        &clientCallPool(),
        [call = std::move(call), state = std::tuple<CopyOf<Args>...>(std::forward<Args>(args)...)]() mutable {
            return std::make_shared<Result>(std::apply(call, state));
        });
}

}  // namespace detail

template <class Call, class... Args>
requires BlockingCall<Call, Args...>
[[nodiscard]] auto clientCall(Call call, Args&&... args) -> QCoro::Task<CallResult<Call, Args...>> {
    // Named, not a temporary of the co_await (see above).
    auto future = detail::startCall(std::move(call), std::forward<Args>(args)...);
    auto result = co_await future;
    co_return std::move(*result);
}

template <class Call, class... Args>
requires BlockingCall<Call, Args...>
[[nodiscard]] auto callFor(const QObject* receiver, Call call, Args&&... args)
    -> QCoro::Task<std::optional<CallResult<Call, Args...>>> {
    const QPointer<const QObject> alive(receiver);
    auto result = co_await clientCall(std::move(call), std::forward<Args>(args)...);
    if (!alive) co_return std::nullopt;
    co_return std::move(result);
}

template <class Call, class... Args>
requires BlockingCall<Call, Args...>
[[nodiscard]] auto callFor(const QObject* receiver, const GenerationCounter& generation, Call call, Args&&... args)
    -> QCoro::Task<std::optional<CallResult<Call, Args...>>> {
    // The counter belongs to the receiver: it is read after the call only while the receiver lives.
    const auto* const counter = &generation;
    const auto taken = generation.current();
    auto result = co_await callFor(receiver, std::move(call), std::forward<Args>(args)...);
    if (!result || !counter->isCurrent(taken)) co_return std::nullopt;
    co_return std::move(result);
}

template <class Call, class Done>
void clientCall(QObject* context, Call call, Done done) {
    using Result = std::invoke_result_t<Call&>;
    QtConcurrent::run(&clientCallPool(), [call = std::move(call)]() mutable {
        return std::make_shared<Result>(call());
    }).then(context, [done = std::move(done)](std::shared_ptr<Result> result) mutable { done(std::move(*result)); });
}

}  // namespace vantorel::shell
