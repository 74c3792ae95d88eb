// A program run by a test or benchmark with its three standard streams on pipes, started as the
// daemon starts its children (common's ChildProcess). Reads wait on the pipes and the process
// descriptor with poll and a deadline, never with a fixed sleep, and every wait drains both
// output pipes, so a chatty process cannot stall on a full pipe. A process still running when
// the object goes is killed and reaped.
// Threading: one owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::common {
class ChildProcess;
}

namespace vantorel::test_support {

struct ProcessExit {
    bool exited = false;
    // The exit status, or -1 when the process did not exit normally.
    int code = -1;
    // The signal that ended the process, or 0.
    int signal = 0;
    // CPU seconds (user + system) and the peak resident set of the process, in KiB.
    double cpu_seconds = 0;
    long max_rss_kib = 0;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // A program named without a slash is looked up on PATH; `extra_environment` holds NAME=value
    // entries set over the test's own environment. Throws std::runtime_error when the program
    // cannot be started.
    explicit ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& extra_environment = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    // Writes all of the bytes to standard input; false once the process no longer reads it.
    bool write(std::string_view bytes);
    void close_stdin();
    // Drops our end of standard output, so that the process's next write to it fails.
    void close_stdout();

    // The next line of standard output without its line feed; none at the end of the output or
    // when the deadline passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Whatever standard output holds until it ends (or the deadline passes).
    std::string read_rest_of_stdout(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // All of standard error until it ends (or the deadline passes).
    std::string read_stderr(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Waits for the process to end, killing it when the deadline passes, and reaps it.
    ProcessExit wait(std::chrono::milliseconds limit = std::chrono::seconds(120));

    // Every remaining output line (an unterminated last one included), all of standard error
    // and the exit status (-1 when the process did not exit normally), once both pipes ended.
    struct Ending {
        std::vector<std::string> lines;
        std::string log;
        int status = -1;
    };
    Ending finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

private:
    enum class Drained { Some, TimedOut, ProcessEnded };
    // Takes what the open output pipes hold, waiting up to the deadline for any of them, or for
    // the process's end when `pidfd` is open.
    Drained drain(Clock::time_point deadline, int pidfd = -1);
    // Drains until the given pipe ends; false when the deadline passed first.
    bool drain_until_closed(const int& fd, Clock::time_point deadline);

    std::unique_ptr<common::ChildProcess> child_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string stdout_buffer_;
    std::string stderr_buffer_;
    std::optional<ProcessExit> exit_;
};

struct ProgramResult {
    // The exit status, or -1 when the program could not be started or did not exit normally.
    int exit_code = -1;
    std::string output;
};

// Runs a program (arguments[0], looked up on PATH, no shell) to its end with `input` on its
// standard input and collects its standard output; its standard error is passed on to the
// test's own. The input is written before any output is read, so it should fit a pipe (64 KiB).
ProgramResult run_program(const std::vector<std::string>& arguments, std::string_view input = {},
                          std::chrono::milliseconds limit = std::chrono::minutes(10));

}  // namespace vantorel::test_support
