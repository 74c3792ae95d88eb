// Starts the Qt test window (platform/accessibility/tests/accessibility_test_window.cpp) for a test and stops it at the
// end. Its tree: a window with the given title holding the label "Quarterly planning notes", a text field "Project
// name" with the given text, the checked check box "Remember me" and the focused password field "Password" holding the
// given password. A second title opens a second window holding the label "Second window".
// change_tree() replaces a panel of 32 labels in the first window with new ones.
#pragma once

#include "vantorel/test_support/build_paths.hpp"
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/test_support/child_process.hpp"

namespace vantorel::test_support {

class AccessibilityTestWindow {
public:
    AccessibilityTestWindow(const std::string& title, const std::string& field_text, const std::string& password,
                            const std::optional<std::string>& second_title = std::nullopt)
        : window_(vantorel::test_support::binary_dir().string() + "/tests/vantorel-accessibility-test-window",
                  arguments(title, field_text, password, second_title)) {
        ready_ = window_.read_line(std::chrono::seconds(30)) == "ready";
    }
    AccessibilityTestWindow(const AccessibilityTestWindow&) = delete;
    AccessibilityTestWindow& operator=(const AccessibilityTestWindow&) = delete;
    ~AccessibilityTestWindow() {
        ::kill(window_.pid(), SIGTERM);
        window_.wait();
    }

    [[nodiscard]] pid_t pid() const { return window_.pid(); }
    // The window is shown and has asked for the focus.
    [[nodiscard]] bool ready() const { return ready_; }

    // Replaces the panel of labels ("Entry <n>.<i>" after the n-th change); false when the window
    // did not confirm it.
    bool change_tree() { return window_.write("\n") && window_.read_line(std::chrono::seconds(10)) == "changed"; }

private:
    static std::vector<std::string> arguments(const std::string& title, const std::string& field_text,
                                              const std::string& password,
                                              const std::optional<std::string>& second_title) {
        std::vector<std::string> list{title, field_text, password};
        if (second_title) list.push_back(*second_title);
        return list;
    }

    ChildProcess window_;
    bool ready_ = false;
};

}  // namespace vantorel::test_support
