// Runs one coroutine to its end on an io_context driven by the calling thread (or by several
// threads), and hands back its result; an exception inside it is raised again here. The
// context stops as soon as the coroutine ends, so work it left behind (a timer, a background
// task) does not keep the call waiting; that work goes on at the next run of the context.
// Threading: the io_context is used only for the duration of the call.
#pragma once

#include <cstddef>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

namespace vantorel::test_support {

namespace detail {

template <class T>
asio::awaitable<T> then_stop(asio::io_context& io, asio::awaitable<T> task) {
    struct StopWhenDone {
        asio::io_context& io;
        ~StopWhenDone() { io.stop(); }
    } stop{io};
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        co_return co_await std::move(task);
    }
}

}  // namespace detail

template <class T>
T run_coroutine(asio::io_context& io, asio::awaitable<T> task, std::size_t threads = 1) {
    // The task runs on a strand, as the daemon's tasks do, so the branches of its parallel waits
    // never run on two threads at once. The guard keeps the context from running out of work
    // until the task has ended: work handed back from another thread may let go of the context
    // late, and without the guard that would stop it (even after the restart below, making the
    // next call return at once), so the context is restarted both after the guard is taken and
    // at the end, for callers that go on using it.
    auto result = asio::co_spawn(asio::make_strand(io), detail::then_stop(io, std::move(task)), asio::use_future);
    {
        auto busy = asio::make_work_guard(io);
        io.restart();
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back([&io] { io.run(); });
        io.run();
        for (auto& helper : helpers) helper.join();
    }
    io.restart();
    return result.get();
}

}  // namespace vantorel::test_support
