#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"

namespace vantorel::daemon {
namespace {

TEST(CaptureInterval, ParsesOnlyPlainUnsignedDecimals) {
    const struct {
        std::optional<std::string_view> raw;
        long long seconds;
    } cases[] = {
        {std::nullopt, 10},
        {"+5", 5},
        {"5", 5},
        {"3600", 3600},
        {" 5", 10},
        {"5 ", 10},
        {"-5", 10},
        {"5s", 10},
        {"", 10},
        {"+", 10},
        {"18446744073709551616", 10},
        {"0", 10},
        {"++5", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_interval_from(c.raw).count(), c.seconds) << (c.raw ? std::string(*c.raw) : "(unset)");
    }
}

TEST(Environment, NonEmptyTrimsAndTreatsBlankAsUnset) {
    const auto value = [](const char* text) {
        return env_nonempty(common::Environment(common::Environment::Variables{{"VANTOREL_TEST_VALUE", text}}),
                            "VANTOREL_TEST_VALUE");
    };
    EXPECT_EQ(value("  llama3 \t"), "llama3");
    EXPECT_EQ(value(" \u3000 "), std::nullopt);
    EXPECT_EQ(value("\xff\xfe"), std::nullopt);
    EXPECT_EQ(env_nonempty(common::Environment(), "VANTOREL_TEST_VALUE"), std::nullopt);
}

TEST(Environment, HelperPathsNeverDependOnTheWorkingDirectory) {
    const auto beside = executable_directory();
    ASSERT_TRUE(beside);
    const auto helper = [](std::optional<std::string> value) {
        common::Environment::Variables variables;
        if (value) variables["VANTOREL_MLX_WORKER"] = *value;
        return resolve_helper_path(common::Environment(variables), "VANTOREL_MLX_WORKER", "vantorel-mlx-vlm-worker");
    };
    EXPECT_EQ(helper("/opt/workers/mlx"), "/opt/workers/mlx");
    for (const auto& ignored : {std::optional<std::string>("relative/worker"), std::optional<std::string>(""),
                                std::optional<std::string>()}) {
        EXPECT_EQ(helper(ignored), *beside / "vantorel-mlx-vlm-worker");
    }
}

TEST(ErrorChain, ReportsCausesTheWayTheDaemonExits) {
    EXPECT_EQ(ErrorChain::from("invalid vault key").report(), "Error: invalid vault key\n");
    EXPECT_EQ(ErrorChain::from("Address already in use").context("bind daemon socket").report(),
              "Error: bind daemon socket\n\nCaused by:\n    Address already in use\n");
    const auto deep =
        ErrorChain::from("No such file or directory").context("open").context("resolve daemon socket path");
    EXPECT_EQ(deep.report(),
              "Error: resolve daemon socket path\n\nCaused by:\n    0: open\n    1: No such file or directory\n");
    EXPECT_EQ(deep.one_line(), "resolve daemon socket path: open: No such file or directory");
}

TEST(WatchFlag, WakesEveryWaiterOnEverySet) {
    asio::io_context io;
    WatchFlag flag;
    auto first = flag.snapshot();
    auto woken = asio::co_spawn(io, flag.wait_for_change(first.version), asio::use_future);
    auto until_true = asio::co_spawn(io, flag.wait_until_true(), asio::use_future);
    std::thread runner([&] { io.run(); });
    // Both waiters are parked once the context has run what was queued before this.
    asio::post(io, asio::use_future).wait();
    flag.set(false);
    EXPECT_EQ(woken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(until_true.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    flag.set(true);
    EXPECT_EQ(until_true.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    runner.join();
    EXPECT_TRUE(flag.value());
}

}  // namespace
}  // namespace vantorel::daemon
