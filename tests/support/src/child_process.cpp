#include "vantorel/test_support/child_process.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

#include <asio/io_context.hpp>

#include "vantorel/common/child_process.hpp"
#include "vantorel/common/write_all.hpp"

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

// The pipes' descriptors are taken out of the context at once; it never runs.
asio::io_context& idle_context() {
    static asio::io_context context;
    return context;
}

// A name without a slash is looked up on PATH the way the shell does; anything else is used
// as it is.
std::filesystem::path on_search_path(const std::filesystem::path& program) {
    if (program.native().find('/') != std::string::npos) return program;
    const char* variable = std::getenv("PATH");
    const std::string_view directories = variable != nullptr ? variable : "/bin:/usr/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        const auto end = std::min(directories.find(':', start), directories.size());
        const std::string_view directory = directories.substr(start, end - start);
        const auto candidate = std::filesystem::path(directory.empty() ? "." : directory) / program;
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        start = end + 1;
    }
    return program;
}

// NAME=value entries as names and values.
std::map<std::string, std::string> environment_of(const std::vector<std::string>& entries) {
    std::map<std::string, std::string> environment;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        environment[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    return environment;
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
    // Every signal starts at its default and none is blocked, whatever the test itself does
    // with signals: a test may check that a closed reader ends the program.
    auto spawned = common::ChildProcess::spawn(
        idle_context().get_executor(),
        common::ChildCommand{.program = on_search_path(program),
                             .args = arguments,
                             .inherited_env = common::Environment::of_this_process().variables(),
                             .env = environment_of(extra_environment)});
    if (!spawned)
        throw std::runtime_error("could not start " + program.string() + ": " + spawned.error().code.message());
    child_ = std::make_unique<common::ChildProcess>(std::move(*spawned));
    pid_ = child_->pid();
    stdin_ = child_->take_stdin()->release();
    stdout_ = child_->take_stdout()->release();
    stderr_ = child_->take_stderr()->release();
}

ChildProcess::~ChildProcess() {
    close_stdin();
    if (!exit_) {
        child_->send_signal(SIGKILL);
        (void)child_->wait_for(std::chrono::milliseconds::max());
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
    const int error = common::write_all(stdin_, bytes);
    if (error == EPIPE) {
        const timespec now{};
        ::sigtimedwait(&pipe_signal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error == 0;
}

void ChildProcess::close_stdin() {
    close_fd(stdin_);
}

void ChildProcess::close_stdout() {
    close_fd(stdout_);
}

ChildProcess::Drained ChildProcess::drain(Clock::time_point deadline, int pidfd) {
    const auto left = time_left(deadline);
    if (left.count() == 0) return Drained::TimedOut;
    std::array<pollfd, 3> entries{{{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {pidfd, POLLIN, 0}}};
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(left.count()));
    if (ready < 0) return errno == EINTR ? Drained::Some : Drained::TimedOut;
    if (ready == 0) return Drained::TimedOut;
    take(stdout_, stdout_buffer_, entries[0].revents);
    take(stderr_, stderr_buffer_, entries[1].revents);
    return entries[2].revents != 0 ? Drained::ProcessEnded : Drained::Some;
}

bool ChildProcess::drain_until_closed(const int& fd, Clock::time_point deadline) {
    while (fd >= 0) {
        if (drain(deadline) == Drained::TimedOut) return false;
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
        if (stdout_ < 0 || drain(deadline) == Drained::TimedOut) return std::nullopt;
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
    for (Drained drained = Drained::Some; drained == Drained::Some;) {
        drained = drain(deadline, child_->exit_descriptor());
        ended = drained == Drained::ProcessEnded;
    }
    if (!ended) child_->send_signal(SIGKILL);
    ProcessExit result;
    if (const auto status = child_->wait_for(std::chrono::milliseconds::max()); status && *status) {
        result.exited = (*status)->code.has_value();
        result.code = (*status)->code.value_or(-1);
        result.signal = (*status)->signal.value_or(0);
        result.cpu_seconds = (*status)->cpu_seconds;
        result.max_rss_kib = (*status)->max_rss_kib;
    }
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
