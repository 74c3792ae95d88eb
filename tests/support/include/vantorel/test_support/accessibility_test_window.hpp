// Starts the Qt test window (platform/accessibility/tests/accessibility_test_window.cpp) for a test and stops it at the
// end. Its tree: a window with the given title holding the label "Quarterly planning notes", a text field "Project
// name" with the given text, the checked check box "Remember me" and the focused password field "Password" holding the
// given password. A second title opens a second window holding the label "Second window".
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vantorel::test_support {

class AccessibilityTestWindow {
public:
    AccessibilityTestWindow(std::string title, std::string field_text, std::string password,
                            std::optional<std::string> second_title = std::nullopt) {
        std::string program = std::string(VANTOREL_BINARY_DIR) + "/tests/vantorel-accessibility-test-window";
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        std::vector<char*> argv{program.data(), title.data(), field_text.data(), password.data()};
        if (second_title) argv.push_back(second_title->data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        FILE* output = fdopen(pipe_fds[0], "r");
        char line[64] = {};
        ready_ = pid_ > 0 && output && std::fgets(line, sizeof line, output) && std::string(line) == "ready\n";
        if (output) std::fclose(output);
    }
    AccessibilityTestWindow(const AccessibilityTestWindow&) = delete;
    AccessibilityTestWindow& operator=(const AccessibilityTestWindow&) = delete;
    ~AccessibilityTestWindow() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The window is shown and has asked for the focus.
    [[nodiscard]] bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace vantorel::test_support
