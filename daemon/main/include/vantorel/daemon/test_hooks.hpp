// The one seam through which the process tests steer a running daemon. The shipped vantoreld
// links the defaults below, which change nothing; vantoreld-test-hooks, the same program built
// for the tests, links hooks that the tests set through variables of their own
// (daemon/main/tests/hooks). No test variable is read, or named, by the shipped program.
// Threading: each hook is read once, during start-up: the idle-connection limit on the runtime
// thread that starts serving, the others on the blocking pool.
#pragma once

#include <chrono>
#include <functional>

#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/daemon/connection.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

class TestHooks {
public:
    TestHooks() = default;
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;
    virtual ~TestHooks() = default;

    // The packer thread's pauses and its call at each step of a pass.
    [[nodiscard]] virtual GopPackerHooks packer() const { return {}; }
    // Called before each lot of a history clearing after the first; nothing when empty.
    [[nodiscard]] virtual std::function<void()> before_clearing_lot() const { return {}; }
    // DownloadState::test_pause.
    [[nodiscard]] virtual std::chrono::milliseconds download_pause() const { return {}; }
    // Called at each tick of the capture ticker, before it decides whether to ask for a still;
    // nothing when empty.
    [[nodiscard]] virtual std::function<void()> capture_tick() const { return {}; }
    // The model queue's pause before it tries a failed job again.
    [[nodiscard]] virtual std::chrono::nanoseconds model_retry_delay() const {
        return models::QueueConfig{}.retry_delay;
    }
    // How long a connection may take to send a complete request line.
    [[nodiscard]] virtual std::chrono::seconds idle_connection_limit() const { return kIdleConnectionLimit; }
};

// The hooks linked into this build of the program: the defaults in vantoreld, the tests' in
// vantoreld-test-hooks.
[[nodiscard]] const TestHooks& linked_test_hooks();

}  // namespace vantorel::daemon
