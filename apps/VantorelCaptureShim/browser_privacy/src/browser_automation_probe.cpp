#include "vantorel/browser_privacy/browser_automation_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <asio/io_context.hpp>

#include "vantorel/common/child_process.hpp"
#include "vantorel/common/owned_fd.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::browser_privacy {
namespace {

constexpr auto kScriptDeadline = std::chrono::milliseconds(1000);
// A runner that ignores the termination request is killed after this, so a capture can never
// hang on it.
constexpr auto kTerminationGrace = std::chrono::milliseconds(500);

// True when the runner ended in time and successfully; one that did not is ended and reaped
// before this returns.
bool ran_to_success(common::ChildProcess& child) {
    const auto exit = child.wait_for(kScriptDeadline);
    if (exit && *exit) return (*exit)->success();
    child.send_signal(SIGTERM);
    if (const auto ended = child.wait_for(kTerminationGrace); ended && *ended) return false;
    child.send_signal(SIGKILL);
    (void)child.wait_for(std::chrono::milliseconds::max());
    return false;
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

}  // namespace

AutomationPermission LinuxAutomationHost::permission_to_automate(std::string_view) const {
    return AutomationPermission::NotGranted;
}

std::optional<std::filesystem::path> LinuxAutomationHost::script_runner() const {
    return std::nullopt;
}

BrowserPrivacyState BrowserAutomationProbe::query(std::optional<std::string_view> bundle_identifier) const {
    const auto query = BrowserPrivacyAutomationQuery::make(bundle_identifier);
    if (!query) return BrowserPrivacyState::unknown();
    if (host_.permission_to_automate(query->bundle_identifier) != AutomationPermission::Granted) {
        return BrowserPrivacyState::unknown();
    }
    return run(*query);
}

BrowserPrivacyState BrowserAutomationProbe::run(const BrowserPrivacyAutomationQuery& query) const {
    const auto runner = host_.script_runner();
    // Never resolved against the working directory or a search path.
    if (!runner || !runner->is_absolute()) return BrowserPrivacyState::unknown();

    // A context of its own that never runs: the runner is waited for on this thread.
    asio::io_context io;
    auto child = common::ChildProcess::spawn(io.get_executor(), common::ChildCommand{
                                                                    .program = *runner,
                                                                    .args = {"-e", query.script},
                                                                    .inherited_env = runner_environment_,
                                                                    .stdin_mode = common::ChildStdio::Null,
                                                                    .stdout_mode = common::ChildStdio::Pipe,
                                                                    .stderr_mode = common::ChildStdio::Null,
                                                                });
    if (!child) return BrowserPrivacyState::unknown();
    const common::OwnedFd read_end(child->take_stdout()->release());
    if (!ran_to_success(*child)) return BrowserPrivacyState::unknown();

    const std::string output = drain(read_end.get());
    if (!common::is_valid_utf8(output)) return BrowserPrivacyState::unknown();
    return BrowserPrivacyAutomationQuery::parse(output);
}

}  // namespace vantorel::browser_privacy
