// The built Vantorel program run inside the test session, as its end-to-end tests drive it: a
// private root for the daemon's socket, data and logs, the program started and quit like a user
// would, the desktop tools (xdotool, import) called as commands, and the log read back.
// Threading: the test's thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::app::testing {

// Starts a program with the test's environment; its pid, or -1 when it could not start.
pid_t spawn(const std::vector<std::string>& command);
// The program's exit status (128 + the signal when killed); -1 when it had to be killed at the
// deadline.
int waitExit(pid_t pid, std::chrono::seconds limit);
// What a shell command prints, trailing blanks and line feeds trimmed.
std::string output(const std::string& command);
std::string fileText(const std::filesystem::path& path);
std::size_t occurrences(const std::string& text, const std::string& part);
// Saves the screen as `name` under VANTOREL_SCREENSHOT_DIR when it is set.
void screenshot(const std::string& name);

// A session is open: the daemon records (or waits for the helper's first still).
bool isRecording(const std::string& socket);

// Points the program's socket, data and logs into `root` (the environment the next spawn
// inherits) and lets it use the session's own display.
struct ApplicationRoot {
    explicit ApplicationRoot(const std::filesystem::path& root);
    std::string socket;
    std::filesystem::path log;
};

// The desktop's accessibility is turned on, so every permission the recording needs is granted.
void enableAccessibility();
// A returning user: the first-run flow was completed before, so the launch goes straight on.
void markOnboardingCompleted(const std::filesystem::path& configHome);

// The built program, started with `arguments` and quit (SIGTERM) however the test ends, so no
// daemon outlives a failed run.
class RunningApplication {
public:
    explicit RunningApplication(const std::vector<std::string>& arguments = {});
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;
    ~RunningApplication();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    // SIGTERM (what Ctrl-C sends), then its exit status.
    int quit();

private:
    pid_t pid_ = -1;
};

}  // namespace vantorel::app::testing
