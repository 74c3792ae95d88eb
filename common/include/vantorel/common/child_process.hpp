// Child processes for the daemon's helpers and workers: posix_spawn with pipes or inherited
// standard streams, a process descriptor (pidfd) watched on the caller's Asio executor for the
// exit, and kill on drop: a ChildProcess that goes away before its child was reaped sends
// SIGKILL and reaps it in the background, so no child outlives its handle and none is left a
// zombie. A program that does not exist is told apart from every other start failure.
// The child gets only its three standard streams: every other descriptor of the daemon is
// closed in it. Its environment is the one its command names: the variables of the Environment
// the program read at start, handed down to whoever builds the command, with the command's own
// additions. Signal dispositions and the signal mask are reset to their defaults in it.
// Writing into a child's standard input must not raise SIGPIPE in the daemon, so the first
// spawn() sets SIGPIPE to be ignored in this process (the daemon does so at start anyway).
// Threading: one owner at a time; distinct children are independent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "vantorel/common/environment.hpp"

namespace vantorel::common {

enum class ChildStdio : std::uint8_t { Pipe, Inherit, Null };

struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    // Absent: the daemon's own working directory.
    std::optional<std::filesystem::path> working_dir;
    // What the child's environment starts from: the program's Environment, as main read it.
    // Empty, the child gets only `env`.
    Environment::Variables inherited_env;
    // Added to (or replacing entries of) inherited_env.
    std::map<std::string, std::string> env;
    ChildStdio stdin_mode = ChildStdio::Pipe;
    ChildStdio stdout_mode = ChildStdio::Pipe;
    ChildStdio stderr_mode = ChildStdio::Pipe;
};

struct SpawnError {
    enum class Kind : std::uint8_t { ProgramNotFound, Failed };
    Kind kind = Kind::Failed;
    std::error_code code;
};

struct ExitStatus {
    // Exactly one of the two is set.
    std::optional<int> code;
    std::optional<int> signal;
    // What the child used: CPU seconds (user and system) and its peak resident set in KiB.
    double cpu_seconds = 0;
    long max_rss_kib = 0;

    [[nodiscard]] bool success() const noexcept { return code == 0; }
};

class ChildProcess {
public:
    // The child's ends of its pipes become the parent's stream descriptors on `executor`.
    [[nodiscard]] static std::expected<ChildProcess, SpawnError> spawn(const asio::any_io_executor& executor,
                                                                       const ChildCommand& command);
    // The same from a task: the spawn itself runs on `blocking` (posix_spawn holds its thread
    // until the child has executed its program), the pipes are then watched on `executor`.
    [[nodiscard]] static asio::awaitable<std::expected<ChildProcess, SpawnError>> spawn_on(
        asio::any_io_executor blocking, asio::any_io_executor executor, const ChildCommand& command);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const noexcept;

    // The parent's ends of the pipes; each can be taken once (absent for a stream that is not
    // a pipe). Destroying the stdin end closes it, which the child reads as end of input.
    [[nodiscard]] std::optional<asio::posix::stream_descriptor> take_stdin();
    [[nodiscard]] std::optional<asio::posix::stream_descriptor> take_stdout();
    [[nodiscard]] std::optional<asio::posix::stream_descriptor> take_stderr();

    // Completes when the child has exited, and reaps it. A cancelled wait answers
    // operation_aborted and leaves the child as it was.
    [[nodiscard]] asio::awaitable<std::expected<ExitStatus, std::error_code>> wait();
    // Reaps the child when it has exited; nothing while it still runs. Never waits.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
    // Sends SIGKILL (unless the child was reaped already) and completes once it is reaped.
    [[nodiscard]] asio::awaitable<void> kill_and_reap();

    // For callers that wait without an event loop (a blocking thread, a test): blocks until the
    // child has exited, and reaps it, or until `limit` has passed, answering nothing;
    // milliseconds::max() waits for good.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::error_code> wait_for(std::chrono::milliseconds limit);
    // Sends a signal unless the child was reaped already. It goes through the process
    // descriptor, so it can only reach this child, never a later process given the same id.
    void send_signal(int signal) noexcept;
    // Readable once the child has exited, for a caller that polls it beside other descriptors.
    [[nodiscard]] int exit_descriptor() const noexcept;

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state) noexcept;

    std::unique_ptr<State> state_;
};

}  // namespace vantorel::common
