// Runs a blocking call (a daemon client request, a keyring or file read) off the calling thread:
// the pool the calls share, what a call may be, and how one starts. The calls run on one small
// QThreadPool of their own, so they never take the global pool's threads from QtConcurrent users,
// and never run on the GUI thread. The composition root makes the application's and hands it
// down; what is built without a root (a model in a test, a benchmark's) keeps a pool of its own
// (ClientCalls). Code awaits the calls through a load scope (load_scope.hpp), which brings the
// result back to the awaiting thread and says when the owner is gone meanwhile.
// The call gets its state as arguments, copied when the call starts, and captures nothing that
// needs destroying: a capturing lambda is rejected at compile time (co_await_operand.hpp).
// Threading: a call may be started from any thread; it runs on a pool thread and must not touch
// Qt objects that live elsewhere.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vantorel/common/co_await_operand.hpp"
#include "vantorel/shell/held_pool.hpp"

namespace vantorel::shell {

// At most four calls run at once; more wait in the pool's queue.
class ClientCallPool final : public QThreadPool {
public:
    ClientCallPool();
};

// The pool a part that may be built without a root starts its calls on: the one it was handed,
// or else a client-call pool of its own, whose end waits for the calls in hand. A test that
// destroys its part while a call is held hands it a pool that outlives the part, as the root's
// does.
using ClientCalls = HeldPool<ClientCallPool>;

// What the call is given: its own copy of each argument, as an lvalue.
template <class Arg>
using CopyOf = std::decay_t<Arg>;
template <class Arg>
using CopyRef = std::add_lvalue_reference_t<CopyOf<Arg>>;

template <class Call, class... Args>
using CallResult = std::invoke_result_t<Call&, CopyRef<Args>...>;

// A call a load scope accepts: invocable with its arguments' copies, itself destroying
// nothing (lambdas are such temporaries too), and each argument a safe operand.
template <class Call, class... Args>
concept BlockingCall = std::is_invocable_v<Call&, CopyRef<Args>...> && std::is_trivially_destructible_v<Call> &&
    (common::SafeCoAwaitOperand<Args>&&...);

namespace detail {

// Results travel behind a shared_ptr, so move-only results (secure buffers) pass through
// QFuture, which copies what it holds.
template <class Call, class... Args>
auto startCall(QThreadPool& pool, Call call, Args&&... args) -> QFuture<std::shared_ptr<CallResult<Call, Args...>>> {
    using Result = CallResult<Call, Args...>;
    return QtConcurrent::run(
        &pool, [call = std::move(call), state = std::tuple<CopyOf<Args>...>(std::forward<Args>(args)...)]() mutable {
            return std::make_shared<Result>(std::apply(call, state));
        });
}

}  // namespace detail

}  // namespace vantorel::shell
