// The hooks of vantoreld-test-hooks, the daemon as the process tests run it: each reads a variable
// a test sets, and without it keeps the program's default.
//   VANTOREL_GOP_TEST_DELAY_MS  every pause of the packer thread, at most an hour.
//   VANTOREL_GOP_TEST_KILL_AT   "encoded", "staged", "committed" or "ready": the process kills
//                               itself at that step of a packing pass.
//   VANTOREL_CLEARING_TEST_GATE a file: a history clearing waits before its second lot until
//                               the file exists, as one that takes long.
//   VANTOREL_DOWNLOAD_TEST_DELAY_MS the download worker's test pause, at most a minute.
//   VANTOREL_IDLE_CONNECTION_SECONDS the idle-connection limit, at least 1.
//   VANTOREL_MODEL_RETRY_TEST_DELAY_MS the model queue's pause before a retry, at most its own.
//   VANTOREL_CAPTURE_TEST_TICKS a file: each tick of the capture ticker appends a line to it, so
//                               a test can tell that ticks went by that asked for nothing.
// The numbers are plain unsigned decimals; any other value keeps the default.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/test_hooks.hpp"

namespace vantorel::daemon {
namespace {

// The variables as the process had them when the hooks were first asked for, at its start.
std::optional<std::string> env_text(std::string_view variable) {
    static const auto environment = common::Environment::of_this_process();
    return daemon::env_text(environment, variable);
}

std::optional<std::uint64_t> number(std::string_view variable, std::uint64_t max) {
    const auto text = env_text(variable);
    return text ? parse_unsigned(*text, max) : std::nullopt;
}

std::optional<PackStep> pack_step_named(std::string_view name) {
    if (name == "encoded") return PackStep::Encoded;
    if (name == "staged") return PackStep::Staged;
    if (name == "committed") return PackStep::Committed;
    if (name == "ready") return PackStep::Ready;
    return std::nullopt;
}

class EnvironmentTestHooks final : public TestHooks {
public:
    [[nodiscard]] GopPackerHooks packer() const override {
        GopPackerHooks hooks;
        if (const auto ms = number("VANTOREL_GOP_TEST_DELAY_MS", 3'600'000)) {
            hooks.start_delay = hooks.busy_wait = hooks.pass_wait = std::chrono::milliseconds(*ms);
        }
        const auto name = env_text("VANTOREL_GOP_TEST_KILL_AT");
        if (const auto at = name ? pack_step_named(*name) : std::nullopt) {
            hooks.on_step = [at = *at](PackStep reached) {
                if (reached == at) std::raise(SIGKILL);
            };
        }
        return hooks;
    }

    [[nodiscard]] std::function<void()> before_clearing_lot() const override {
        const auto gate = env_text("VANTOREL_CLEARING_TEST_GATE");
        if (!gate || gate->empty()) return {};
        return [path = std::filesystem::path(*gate)] {
            while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
    }

    [[nodiscard]] std::chrono::milliseconds download_pause() const override {
        return std::chrono::milliseconds(number("VANTOREL_DOWNLOAD_TEST_DELAY_MS", 60'000).value_or(0));
    }

    [[nodiscard]] std::function<void()> capture_tick() const override {
        const auto ticks = env_text("VANTOREL_CAPTURE_TEST_TICKS");
        if (!ticks || ticks->empty()) return {};
        return [path = std::filesystem::path(*ticks)] { std::ofstream(path, std::ios::app) << "tick\n"; };
    }

    [[nodiscard]] std::chrono::nanoseconds model_retry_delay() const override {
        const auto shipped = TestHooks::model_retry_delay();
        const auto ms = number("VANTOREL_MODEL_RETRY_TEST_DELAY_MS",
                               std::chrono::duration_cast<std::chrono::milliseconds>(shipped).count());
        return ms ? std::chrono::milliseconds(*ms) : shipped;
    }

    [[nodiscard]] std::chrono::seconds idle_connection_limit() const override {
        const auto seconds = number("VANTOREL_IDLE_CONNECTION_SECONDS", std::numeric_limits<std::int32_t>::max());
        if (!seconds || *seconds == 0) return TestHooks::idle_connection_limit();
        return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
    }
};

}  // namespace

const TestHooks& linked_test_hooks() {
    static const EnvironmentTestHooks hooks;
    return hooks;
}

}  // namespace vantorel::daemon
