// A program started with its standard input, output and error on pipes, for tests and
// benchmarks that drive a real process. Reads wait on the pipes with a deadline (poll), never
// on fixed sleeps; the process is killed and reaped when the object goes away.
// Threading: one owner.
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::test_support {

struct ProcessExit {
    bool exited = false;
    int code = -1;
    int signal = 0;
    // CPU seconds (user + system) and the peak resident set of the process, in KiB.
    double cpu_seconds = 0;
    long max_rss_kib = 0;
};

class PipedProcess {
public:
    using Clock = std::chrono::steady_clock;

    explicit PipedProcess(const std::filesystem::path& program, const std::vector<std::string>& args = {},
                          const std::vector<std::string>& extra_environment = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        std::vector<std::string> argv_text{program.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
        env_text.insert(env_text.end(), extra_environment.begin(), extra_environment.end());
        std::vector<char*> envp;
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);

        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_fd_ = in[1];
        stdout_fd_ = out[0];
        stderr_fd_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
        }
    }
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;
    ~PipedProcess() {
        close_stdin();
        if (pid_ > 0 && !exit_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_fd_ >= 0) ::close(stdout_fd_);
        if (stderr_fd_ >= 0) ::close(stderr_fd_);
    }

    // Writes everything; false when the process no longer reads (its input closed).
    bool write(std::string_view bytes) {
        std::signal(SIGPIPE, SIG_IGN);
        while (!bytes.empty()) {
            const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void close_stdin() {
        if (stdin_fd_ >= 0) ::close(stdin_fd_);
        stdin_fd_ = -1;
    }

    // The next line of standard output without its line feed; nothing at the end of the
    // output or when the deadline passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (const auto newline = stdout_buffer_.find('\n'); newline != std::string::npos) {
                std::string line = stdout_buffer_.substr(0, newline);
                stdout_buffer_.erase(0, newline + 1);
                return line;
            }
            if (stdout_closed_ || !fill(stdout_fd_, stdout_buffer_, deadline, stdout_closed_)) return std::nullopt;
        }
    }
    // Whatever standard output holds until it ends (or the deadline passes).
    std::string read_rest_of_stdout(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        while (!stdout_closed_ && fill(stdout_fd_, stdout_buffer_, deadline, stdout_closed_)) {}
        return std::exchange(stdout_buffer_, {});
    }
    // Standard error until it ends (the process and its children closed it).
    std::string read_stderr(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        while (!stderr_closed_ && fill(stderr_fd_, stderr_buffer_, deadline, stderr_closed_)) {}
        return stderr_buffer_;
    }
    // The next stderr line holding `needle`, waiting for more output as needed.
    bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        while (stderr_buffer_.find(needle) == std::string::npos) {
            if (stderr_closed_ || !fill(stderr_fd_, stderr_buffer_, deadline, stderr_closed_)) return false;
        }
        return true;
    }

    // Waits for the process to end (killing it when the deadline passes) and reaps it.
    ProcessExit wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        if (exit_) return *exit_;
        const auto deadline = Clock::now() + limit;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        for (bool ended = false; !ended;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                break;
            }
            // Standard error is drained meanwhile, so a chatty process cannot stall on a full pipe.
            pollfd entries[2] = {{pidfd, POLLIN, 0}, {stderr_closed_ ? -1 : stderr_fd_, POLLIN, 0}};
            if (::poll(entries, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
            if (entries[1].revents != 0) fill(stderr_fd_, stderr_buffer_, deadline, stderr_closed_);
            ended = entries[0].revents != 0;
        }
        if (pidfd >= 0) ::close(pidfd);
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        ProcessExit result;
        result.exited = WIFEXITED(status);
        result.code = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        result.max_rss_kib = usage.ru_maxrss;
        exit_ = result;
        return result;
    }

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

private:
    // Reads what is there (waiting up to the deadline); false on time-out.
    static bool fill(int fd, std::string& into, Clock::time_point deadline, bool& closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {
            closed = true;
            return true;
        }
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::string stdout_buffer_;
    std::string stderr_buffer_;
    bool stdout_closed_ = false;
    bool stderr_closed_ = false;
    std::optional<ProcessExit> exit_;
};

}  // namespace vantorel::test_support
