// The scope of one load a screen (or any QObject on the GUI thread) runs: the owner it loads for
// and, for a load that may be overtaken, the owner's generation counter as the load found it or
// the cancellation token of the run it belongs to. Whatever the load awaits through its scope
// comes back as an `expected`: the result, or LoadEnded when the owner was destroyed or the load
// overtaken meanwhile. A load that gets LoadEnded touches nothing of its owner.
//
//     const shell::LoadScope scope(*calls_, this, generation_);
//     auto status = co_await scope.call([](const auto& daemon) { return daemon->status(); }, daemon_);
//     if (!status) co_return;              // gone or cleared: touch nothing
//     show(*status);
//     if (!co_await scope.wait(refresh())) co_return;   // another task, then the same check
//
// `call` runs a blocking call on the client-call pool the scope was built with, the one its owner
// was handed (client_call.hpp: the call gets its state as arguments, copied when it starts, and
// captures nothing that needs destroying). `wait` awaits
// any other task of the owner's (a QFuture through QCoro::toTask). The counter and the token
// belong to the owner: they are read after an await only while the owner lives. Work that
// belongs to no object (the quit sequence, a file handed to the desktop) runs in a scope built
// from the pool alone, which never ends. A load that only waits (on the owner's own tasks) is a
// WaitScope, built from the owner alone: it has no `call`, so a call cannot start without a pool.
// A result a null pointer converts to (a shared_ptr) travels in a struct of its own: GCC 12's
// std::expected of such a type cannot be a QCoro task's result (its operator== recurses).
// Threading: the owner's thread, which runs an event loop; the calls run on pool threads.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/generation_counter.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::shell {

enum class LoadEnded : std::uint8_t {
    // The owner was destroyed while the load awaited.
    ownerGone,
    // The owner's counter advanced (a clearing, a newer load), or the load's run was cancelled.
    overtaken,
};

template <class T>
using Loaded = std::expected<T, LoadEnded>;

// A load that only waits, on the owner's own tasks: it runs no blocking call, so it needs no pool.
class WaitScope {
public:
    explicit WaitScope(const QObject* owner) : owner_(owner), owned_(true) {}
    WaitScope(const QObject* owner, const GenerationCounter& generation)
        : owner_(owner), owned_(true), generation_(&generation), taken_(generation.current()) {}
    WaitScope(const QObject* owner, CancellationToken token) : owner_(owner), owned_(true), token_(std::move(token)) {}

    // Whether the load may still touch its owner.
    [[nodiscard]] Loaded<void> check() const {
        if (owned_ && !owner_) return std::unexpected(LoadEnded::ownerGone);
        if (generation_ != nullptr && !generation_->isCurrent(taken_)) return std::unexpected(LoadEnded::overtaken);
        if (token_ && token_->isCancelled()) return std::unexpected(LoadEnded::overtaken);
        return {};
    }
    [[nodiscard]] bool isCurrent() const { return check().has_value(); }

    template <class T>
    [[nodiscard]] auto wait(QCoro::Task<T> task) const -> QCoro::Task<Loaded<T>> {
        // Copied before the first suspension: the frame must not refer to the caller's scope.
        const WaitScope scope = *this;
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return scope.check();
        } else {
            auto value = co_await std::move(task);
            if (auto current = scope.check(); !current) co_return std::unexpected(current.error());
            co_return std::move(value);
        }
    }

protected:
    // Work of no object's, which never ends.
    WaitScope() = default;

private:
    QPointer<const QObject> owner_;
    bool owned_ = false;
    const GenerationCounter* generation_ = nullptr;
    std::uint64_t taken_ = 0;
    std::optional<CancellationToken> token_;
};

// A load that also runs blocking calls, on the pool its owner was handed.
class LoadScope : public WaitScope {
public:
    explicit LoadScope(QThreadPool& calls) : calls_(&calls) {}
    LoadScope(QThreadPool& calls, const QObject* owner) : WaitScope(owner), calls_(&calls) {}
    LoadScope(QThreadPool& calls, const QObject* owner, const GenerationCounter& generation)
        : WaitScope(owner, generation), calls_(&calls) {}
    LoadScope(QThreadPool& calls, const QObject* owner, CancellationToken token)
        : WaitScope(owner, std::move(token)), calls_(&calls) {}

    template <class Call, class... Args>
    requires BlockingCall<Call, Args...>
    [[nodiscard]] auto call(Call call, Args&&... args) const -> QCoro::Task<Loaded<CallResult<Call, Args...>>> {
        // Copied before the first suspension: the frame must not refer to the caller's scope.
        const WaitScope scope = *this;
        // Named, not a temporary of the co_await (co_await_operand.hpp).
        auto future = detail::startCall(*calls_, std::move(call), std::forward<Args>(args)...);
        auto result = co_await future;
        if (auto current = scope.check(); !current) co_return std::unexpected(current.error());
        co_return std::move(*result);
    }

private:
    // Never null: a pointer, so that a scope is copied and assigned as a value.
    QThreadPool* calls_;
};

}  // namespace vantorel::shell
