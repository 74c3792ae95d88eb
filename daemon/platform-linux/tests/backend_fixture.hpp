// A capture backend on an io_context run by a thread of its own, so a test can drive it one
// step at a time, and fake helpers written as small shell scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "vantorel/platform_linux/capture_backend.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::platform_linux {

// Failure messages show events as the daemon's log does.
inline void PrintTo(const CaptureEvent& event, std::ostream* out) {
    *out << debug_string(event);
}

}  // namespace vantorel::platform_linux

namespace vantorel::platform_linux::testing {

namespace fs = std::filesystem;

struct NextEntry {
    bool timed_out = false;
    // Empty once the stream has ended.
    std::optional<CaptureEntry> entry;
};

class BackendTest : public ::testing::Test {
protected:
    BackendTest() : work_(io_.get_executor()), runner_([this] { io_.run(); }) {}
    ~BackendTest() override {
        on_io([this] { backend_.reset(); });
        work_.reset();
        runner_.join();
    }

    [[nodiscard]] fs::path staging() const { return temp_.path() / "staging"; }
    [[nodiscard]] fs::path file(std::string_view name) const { return temp_.path() / name; }

    // A helper script: bash, with $out the staging directory and $dir the test's directory.
    fs::path write_helper(std::string_view body, std::string_view name = "fake-helper") {
        return test_support::write_fake_capture_helper(temp_.path(), body, name);
    }

    void make_backend(const fs::path& shim, bool record_audio = false,
                      std::chrono::seconds command_wait = CaptureConfig{}.command_wait) {
        CaptureConfig config{.shim_path = shim,
                             .output_dir = staging(),
                             .audio_segment_seconds = 30,
                             .jpeg_quality = 0.95,
                             .record_audio = record_audio,
                             .inherited_env = common::Environment::of_this_process().variables(),
                             .command_wait = command_wait};
        backend_ = std::make_unique<LinuxCaptureBackend>(io_.get_executor(), blocking_.get_executor(), config);
    }

    template <class T>
    T await(asio::awaitable<T> task) {
        return asio::co_spawn(io_, std::move(task), asio::use_future).get();
    }

    template <class Function>
    void on_io(Function function) {
        asio::post(io_, asio::use_future(std::move(function))).get();
    }

    NextEntry next(const CaptureEventStream& stream, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return await(next_within(stream, limit));
    }

    // The events of a stream until it ends; fails the test on a time-out or an error entry.
    std::vector<CaptureEvent> drain(const CaptureEventStream& stream) {
        std::vector<CaptureEvent> events;
        for (;;) {
            auto got = next(stream);
            if (got.timed_out) {
                ADD_FAILURE() << "the stream did not end";
                return events;
            }
            if (!got.entry) return events;
            if (!*got.entry) {
                ADD_FAILURE() << got.entry->error().text();
                return events;
            }
            events.push_back(**got.entry);
        }
    }

    test_support::TempDir temp_;
    asio::io_context io_;
    asio::thread_pool blocking_{1};
    std::unique_ptr<LinuxCaptureBackend> backend_;

private:
    static asio::awaitable<NextEntry> next_within(CaptureEventStream stream, std::chrono::milliseconds limit) {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto result = co_await (stream.next_event() || timer.async_wait(asio::use_awaitable));
        if (result.index() == 1) co_return NextEntry{.timed_out = true, .entry = std::nullopt};
        co_return NextEntry{.timed_out = false, .entry = std::get<0>(std::move(result))};
    }

    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread runner_;
};

}  // namespace vantorel::platform_linux::testing
