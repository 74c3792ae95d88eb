#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "vantorel/common/child_process.hpp"
#include "vantorel/test_support/run_coroutine.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

using test_support::run_coroutine;

ChildCommand shell(std::string script) {
    return ChildCommand{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

asio::awaitable<std::string> read_to_end(asio::posix::stream_descriptor& stream) {
    std::string text;
    auto [error, size] = co_await asio::async_read(stream, asio::dynamic_buffer(text),
                                                   asio::experimental::as_tuple(asio::use_awaitable));
    EXPECT_EQ(error, asio::error::eof);
    co_return text;
}

bool process_is_gone(pid_t pid) {
    // A zombie still answers signal 0; only a reaped child is gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The io_context opens its reactor's descriptors with its first descriptor; counts are taken
// after that.
void start_reactor(asio::io_context& io) {
    asio::posix::stream_descriptor warm_up(io, ::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct Exchange {
    std::string out;
    std::string err;
    ExitStatus status;
};

asio::awaitable<Exchange> run_with_input(ChildProcess child, std::string input) {
    if (auto in = child.take_stdin()) co_await asio::async_write(*in, asio::buffer(input), asio::use_awaitable);
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    Exchange exchange;
    exchange.out = co_await read_to_end(*out);
    exchange.err = co_await read_to_end(*err);
    auto status = co_await child.wait();
    EXPECT_TRUE(status.has_value());
    exchange.status = *status;
    co_return exchange;
}

TEST(ChildProcess, TalksOverPipesAndReportsTheExit) {
    asio::io_context io;
    start_reactor(io);
    const auto before = open_descriptors();
    auto child = ChildProcess::spawn(io.get_executor(), shell("read line; echo \"got $line\"; echo oops >&2; exit 3"));
    ASSERT_TRUE(child.has_value());
    const auto exchange = run_coroutine(io, run_with_input(std::move(*child), "hello\n"));
    EXPECT_EQ(exchange.out, "got hello\n");
    EXPECT_EQ(exchange.err, "oops\n");
    EXPECT_EQ(exchange.status.code, 3);
    EXPECT_FALSE(exchange.status.success());
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ChildProcess, StartsInTheGivenDirectoryWithTheGivenEnvironmentAndNoOtherDescriptors) {
    asio::io_context io;
    test_support::TempDir dir;
    // A descriptor the daemon left without close-on-exec must still not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Only what the command names: the inherited variables, the extra ones over them, and not
    // this process's HOME.
    auto command = shell("pwd; echo \"$VANTOREL_CHILD_TEST $VANTOREL_CHILD_BASE ${HOME-unset}\"; ls /proc/$$/fd");
    command.working_dir = dir.path();
    command.inherited_env = {{"VANTOREL_CHILD_TEST", "inherited"}, {"VANTOREL_CHILD_BASE", "base"}};
    command.env = {{"VANTOREL_CHILD_TEST", "given"}};
    command.stdin_mode = ChildStdio::Null;
    auto child = ChildProcess::spawn(io.get_executor(), command);
    ::close(leaked);
    ASSERT_TRUE(child.has_value());
    const auto exchange = run_coroutine(io, run_with_input(std::move(*child), ""));
    EXPECT_EQ(exchange.out, std::filesystem::canonical(dir.path()).string() + "\ngiven base unset\n0\n1\n2\n");
    EXPECT_TRUE(exchange.status.success());
}

TEST(ChildProcess, AMissingProgramIsToldApartFromOtherStartFailures) {
    asio::io_context io;
    test_support::TempDir dir;
    const auto missing = ChildProcess::spawn(io.get_executor(), ChildCommand{.program = dir.path() / "absent"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, SpawnError::Kind::ProgramNotFound);

    const auto not_executable = dir.path() / "plain-file";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    const auto refused = ChildProcess::spawn(io.get_executor(), ChildCommand{.program = not_executable});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SpawnError::Kind::Failed);
    EXPECT_EQ(refused.error().code, std::errc::permission_denied);
}

TEST(ChildProcess, DroppingTheHandleKillsAndReapsTheChild) {
    asio::io_context io;
    start_reactor(io);
    const auto before = open_descriptors();
    pid_t pid = -1;
    {
        // Ignores SIGTERM and has closed its output: only a kill ends it.
        auto child = ChildProcess::spawn(io.get_executor(), shell("trap '' TERM; exec >&- 2>&-; exec sleep 1000"));
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
    }
    io.run();  // until the background reap is done
    EXPECT_TRUE(process_is_gone(pid));
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ChildProcess, KillAndReapEndsAChildThatWouldNotStop) {
    asio::io_context io;
    auto child = ChildProcess::spawn(io.get_executor(), shell("trap '' TERM; exec sleep 1000"));
    ASSERT_TRUE(child.has_value());
    const pid_t pid = child->pid();
    auto scenario = [&]() -> asio::awaitable<std::expected<ExitStatus, std::error_code>> {
        co_await child->kill_and_reap();
        co_return co_await child->wait();
    };
    const auto status = run_coroutine(io, scenario());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_TRUE(process_is_gone(pid));
}

}  // namespace
}  // namespace vantorel::common
