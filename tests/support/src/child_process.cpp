#include "vantorel/test_support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vantorel::test_support {
namespace {

std::chrono::milliseconds time_left(ChildProcess::Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now()));
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The test's environment with `extra` (NAME=value entries) set over it: an entry of the same
// name is replaced, not shadowed by a duplicate the program might never look at.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        const std::string_view name = text.substr(0, equals == std::string_view::npos ? text.size() : equals + 1);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string& set) { return set.starts_with(name); });
        if (equals == std::string_view::npos || !replaced) environment.emplace_back(text);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads what one ready pipe holds; its end closes our side.
void take(int& fd, std::string& into, short revents) {
    if (fd < 0 || revents == 0) return;
    std::array<char, 65536> chunk{};
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) return;
    if (count <= 0) {
        close_fd(fd);
        return;
    }
    into.append(chunk.data(), static_cast<std::size_t>(count));
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra_environment) {
    std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
        throw std::runtime_error("could not make the pipes for " + program.string() + ": " + reason);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The program starts with SIGPIPE at its default and nothing blocked, whatever the test
    // itself does with signals: a test may check that a closed reader ends it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = environment_with(extra_environment);
    const std::vector<char*> argv = pointers_to(argv_text);
    const std::vector<char*> envp = pointers_to(environment);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        for (int* fd : {&stdin_, &stdout_, &stderr_}) close_fd(*fd);
        throw std::runtime_error("could not start " + program.string() + ": " + std::strerror(spawned));
    }
}

ChildProcess::~ChildProcess() {
    close_stdin();
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    close_fd(stdout_);
    close_fd(stderr_);
}

bool ChildProcess::write(std::string_view bytes) {
    if (stdin_ < 0) return false;
    // SIGPIPE is held back on this thread while writing, so that a process that stopped reading
    // fails the write instead of ending the test; a signal raised here is taken back.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool complete = true;
    while (!bytes.empty()) {
        const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (errno == EPIPE) {
                const timespec now{};
                ::sigtimedwait(&pipe_signal, nullptr, &now);
            }
            complete = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return complete;
}

void ChildProcess::close_stdin() {
    close_fd(stdin_);
}

void ChildProcess::close_stdout() {
    close_fd(stdout_);
}

ChildProcess::Drained ChildProcess::drain(Clock::time_point deadline, int pidfd) {
    const auto left = time_left(deadline);
    if (left.count() == 0) return Drained::timed_out;
    std::array<pollfd, 3> entries{{{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {pidfd, POLLIN, 0}}};
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(left.count()));
    if (ready < 0) return errno == EINTR ? Drained::some : Drained::timed_out;
    if (ready == 0) return Drained::timed_out;
    take(stdout_, stdout_buffer_, entries[0].revents);
    take(stderr_, stderr_buffer_, entries[1].revents);
    return entries[2].revents != 0 ? Drained::process_ended : Drained::some;
}

bool ChildProcess::drain_until_closed(const int& fd, Clock::time_point deadline) {
    while (fd >= 0) {
        if (drain(deadline) == Drained::timed_out) return false;
    }
    return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto newline = stdout_buffer_.find('\n'); newline != std::string::npos) {
            std::string line = stdout_buffer_.substr(0, newline);
            stdout_buffer_.erase(0, newline + 1);
            return line;
        }
        if (stdout_ < 0 || drain(deadline) == Drained::timed_out) return std::nullopt;
    }
}

std::string ChildProcess::read_rest_of_stdout(std::chrono::milliseconds limit) {
    drain_until_closed(stdout_, Clock::now() + limit);
    return std::exchange(stdout_buffer_, {});
}

std::string ChildProcess::read_stderr(std::chrono::milliseconds limit) {
    drain_until_closed(stderr_, Clock::now() + limit);
    return stderr_buffer_;
}

ProcessExit ChildProcess::wait(std::chrono::milliseconds limit) {
    if (exit_) return *exit_;
    const auto deadline = Clock::now() + limit;
    bool ended = false;
    if (const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); pidfd >= 0) {
        for (Drained drained = Drained::some; drained == Drained::some;) {
            drained = drain(deadline, pidfd);
            ended = drained == Drained::process_ended;
        }
        ::close(pidfd);
    } else {
        // Without a pidfd the end shows as the end of both output pipes.
        ended = drain_until_closed(stdout_, deadline) && drain_until_closed(stderr_, deadline);
    }
    if (!ended) ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {}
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

ChildProcess::Ending ChildProcess::finish(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    drain_until_closed(stdout_, deadline);
    drain_until_closed(stderr_, deadline);
    Ending ending;
    std::string_view rest = stdout_buffer_;
    for (auto newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
        ending.lines.emplace_back(rest.substr(0, newline));
        rest.remove_prefix(newline + 1);
    }
    if (!rest.empty()) ending.lines.emplace_back(rest);
    stdout_buffer_.clear();
    ending.log = stderr_buffer_;
    ending.status = wait(time_left(deadline)).code;
    return ending;
}

ProgramResult run_program(const std::vector<std::string>& arguments, std::string_view input,
                          std::chrono::milliseconds limit) {
    ProgramResult result;
    if (arguments.empty()) return result;
    try {
        const auto deadline = ChildProcess::Clock::now() + limit;
        ChildProcess child(arguments.front(), {arguments.begin() + 1, arguments.end()});
        if (!input.empty() && !child.write(input)) std::cerr << arguments.front() << " did not read its input\n";
        child.close_stdin();
        result.output = child.read_rest_of_stdout(time_left(deadline));
        result.exit_code = child.wait(time_left(deadline)).code;
        std::cerr << child.read_stderr(time_left(deadline));
    } catch (const std::runtime_error& error) {
        std::cerr << error.what() << '\n';
    }
    return result;
}

}  // namespace vantorel::test_support
