#include "vantorel/browser_privacy/browser_automation_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "vantorel/common/utf8.hpp"

extern char** environ;

namespace vantorel::browser_privacy {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kScriptDeadline = std::chrono::milliseconds(1000);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// A runner that ignores the termination request is killed after this, so a capture can never
// hang on it.
constexpr auto kTerminationGrace = std::chrono::milliseconds(500);

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

    [[nodiscard]] posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

enum class ChildExit { succeeded, failed };

// None while the child still runs. A child reaped elsewhere has no status to trust: failed.
std::optional<ChildExit> reap_if_exited(pid_t pid) {
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return std::nullopt;
    if (result < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return ChildExit::failed;
    return ChildExit::succeeded;
}

// Polls until the child exits or the deadline passes.
std::optional<ChildExit> wait_until(pid_t pid, Clock::time_point deadline) {
    while (true) {
        if (auto exit = reap_if_exited(pid)) return exit;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void terminate_and_reap(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (wait_until(pid, Clock::now() + kTerminationGrace)) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Everything the exited child wrote is already in the pipe; a descendant still holding the
// write end must not keep us waiting, so the read stops at the first empty moment.
std::string drain(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string output;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return output;
        }
    }
}

std::optional<pid_t> launch(const std::filesystem::path& runner, const std::string& script, int stdout_fd) {
    SpawnActions actions;
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), stdout_fd, STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
        return std::nullopt;
    }
    const std::string program = runner.string();
    std::string option = "-e";
    std::string argument = script;
    char* argv[] = {const_cast<char*>(program.c_str()), option.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, environ) != 0) return std::nullopt;
    return pid;
}

}  // namespace

AutomationPermission LinuxAutomationHost::permission_to_automate(std::string_view) const {
    return AutomationPermission::not_granted;
}

std::optional<std::filesystem::path> LinuxAutomationHost::script_runner() const {
    return std::nullopt;
}

BrowserPrivacyState BrowserAutomationProbe::query(std::optional<std::string_view> bundle_identifier) const {
    const auto query = BrowserPrivacyAutomationQuery::make(bundle_identifier);
    if (!query) return BrowserPrivacyState::unknown();
    if (host_.permission_to_automate(query->bundle_identifier) != AutomationPermission::granted) {
        return BrowserPrivacyState::unknown();
    }
    return run(*query);
}

BrowserPrivacyState BrowserAutomationProbe::run(const BrowserPrivacyAutomationQuery& query) const {
    const auto runner = host_.script_runner();
    // Never resolved against the working directory or a search path.
    if (!runner || !runner->is_absolute()) return BrowserPrivacyState::unknown();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return BrowserPrivacyState::unknown();
    FileDescriptor read_end(fds[0]);
    FileDescriptor write_end(fds[1]);

    const auto pid = launch(*runner, query.script, write_end.get());
    write_end.reset();
    if (!pid) return BrowserPrivacyState::unknown();

    const auto exit = wait_until(*pid, Clock::now() + kScriptDeadline);
    if (!exit) {
        terminate_and_reap(*pid);
        return BrowserPrivacyState::unknown();
    }
    if (*exit != ChildExit::succeeded) return BrowserPrivacyState::unknown();

    const std::string output = drain(read_end.get());
    if (!common::is_valid_utf8(output)) return BrowserPrivacyState::unknown();
    return BrowserPrivacyAutomationQuery::parse(output);
}

}  // namespace vantorel::browser_privacy
