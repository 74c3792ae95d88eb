// A program run by a test with pipes on its three standard streams. Output lines are awaited
// with poll on the pipe, never with a fixed sleep; a process still running when the object goes
// is killed and reaped.
// Threading: one owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test_support {

// Everything a descriptor yields until its end.
[[nodiscard]] std::string read_all(int fd);

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Writes all of the text to the process's standard input.
    void send(std::string_view text);
    void close_input();
    void close_output();

    // The next line of standard output without its line feed; none at the end of output or when
    // no line came within the timeout.
    [[nodiscard]] std::optional<std::string> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The raw wait status once the process has ended.
    int wait_status();

    // Every remaining output line, all of standard error and the exit status (-1 when the
    // process did not exit normally).
    struct Ending {
        std::vector<std::string> lines;
        std::string log;
        int status = -1;
    };
    Ending finish();

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string pending_;
};

}  // namespace vantorel::test_support
