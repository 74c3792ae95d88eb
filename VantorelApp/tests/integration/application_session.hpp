// What the application's end-to-end tests share: starting programs and waiting for them, a
// returning user's configuration, the running daemon's state, the commands and screenshots a
// test takes of the desktop session it runs in, another application's window in front, and the
// application's accessibility tree, read as assistive software reads it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/x11_window.hpp"

extern char** environ;

namespace vantorel::app::e2e {

namespace fs = std::filesystem;

// How long the overlay may take to open after the hot key, or to go to another moment: its first
// opening compiles the recall screen's QML and a moment's still is decoded before it shows, which
// under the sanitizers on a busy machine can hold the application for several seconds.
inline constexpr std::chrono::seconds kOverlayOpening{30};
using recall_client::UnixSocketDaemonClient;
using test_support::eventually;

inline pid_t spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << command[0];
    return pid;
}

inline int waitExit(pid_t pid, std::chrono::seconds limit) {
    int status = 0;
    if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

inline std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A session is open: the daemon records (or waits for the helper's first still).
inline bool isRecording(const std::string& socket) {
    auto status = UnixSocketDaemonClient(socket).status();
    return status && status->activeSessionId.has_value();
}

// Quits the application however the test ends, so no daemon outlives a failed run.
struct ApplicationGuard {
    pid_t pid;
    ~ApplicationGuard() {
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGTERM);
            waitExit(pid, std::chrono::seconds(40));
        }
    }
};

// The built application with `arguments`, started with the object and quit however the test ends.
struct RunningApplication {
    // `program` is Vantorel, or Vantorel-test-hooks for a test that hands it a shorter readiness.
    explicit RunningApplication(std::vector<std::string> arguments = {}, const std::string& program = "Vantorel")
        : pid(spawn(withProgram(std::move(arguments), program))) {}
    static std::vector<std::string> withProgram(std::vector<std::string> arguments, const std::string& program) {
        arguments.insert(arguments.begin(), (test_support::binary_dir() / "bin" / program).string());
        return arguments;
    }
    // Its exit status once it has quit; -1 when it outlived the wait and was killed.
    int quit() const {
        ::kill(pid, SIGTERM);
        return waitExit(pid, std::chrono::seconds(40));
    }
    pid_t pid;
    ApplicationGuard guard{pid};
};

// Whether the daemon behind `socket` records within a minute: the application starts it, and under
// the sanitizers the daemon's first start and its helper's first still can take that long on a busy
// machine. A failure carries the application's log.
inline ::testing::AssertionResult startsRecording(const std::string& socket, const fs::path& log) {
    if (eventually([&] { return isRecording(socket); }, std::chrono::seconds(60))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing records\n" << fileText(log);
}

// The desktop's accessibility is on, so every permission the recording needs is granted.
inline void enableAccessibility() {
    const pid_t enable = spawn({"/usr/bin/busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Status", "IsEnabled", "b", "true"});
    EXPECT_EQ(waitExit(enable, std::chrono::seconds(10)), 0);
}

// A returning user: the first-run flow was completed before, so the launch goes straight on, and
// every permission is granted.
inline void markOnboardingCompleted(const fs::path& configHome) {
    fs::create_directories(configHome / "Vantorel");
    std::ofstream(configHome / "Vantorel" / "Vantorel.conf")
        << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    enableAccessibility();
}

// One run's socket ("run/v.sock"), vault and log ("logs/vantorel.log") below `root`, on the
// session's display.
inline void useApplicationFolders(const fs::path& root) {
    ::setenv("VANTOREL_SOCKET", (root / "run/v.sock").c_str(), 1);
    ::setenv("VANTOREL_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("VANTOREL_LOG_DIR", (root / "logs").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
}

// The same folders and configuration below `root`, for a returning user.
inline void useApplicationHome(const fs::path& root) {
    useApplicationFolders(root);
    markOnboardingCompleted(root / "config");
}

// The same folders and a home, configuration and data folder of its own below `root`, for a new
// user who has never run the application.
inline void useNewUserHome(const fs::path& root) {
    useApplicationFolders(root);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
}

// What a command prints, trimmed.
inline std::string output(const std::string& command) {
    std::string text = test_support::command_output(command);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A picture of the screen once it holds still (an animation under way has ended), when the run
// keeps pictures.
inline void screenshot(const std::string& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR"); shots && *shots) {
        (void)test_support::screen_holds_still();
        output("import -window root " + (fs::path(shots) / name).string());
    }
}

// Another application's window in front, showing `phrase` in large bold letters (so the OCR
// worker reads it), at `geometry` when given; closed with the object.
class FrontWindow {
public:
    explicit FrontWindow(const std::string& phrase, const std::string& geometry = {}) {
        std::vector<std::string> command{"/usr/bin/xmessage", "-name", "vantorel-front", "-fn",
                                         "-*-*-bold-r-*-*-34-*-*-*-*-*-*-*"};
        if (!geometry.empty()) command.insert(command.end(), {"-geometry", geometry});
        command.push_back(phrase);
        pid_ = spawn(command);
        EXPECT_TRUE(eventually(
            [&] {
                id_ = output("xdotool search --classname vantorel-front | head -n1");
                return !id_.empty();
            },
            std::chrono::seconds(10)))
            << "the front window did not appear";
        output("xdotool windowactivate --sync " + id_);
    }
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;
    ~FrontWindow() {
        ::kill(pid_, SIGTERM);
        waitExit(pid_, std::chrono::seconds(5));
    }

    // The window's X id, empty when it did not appear.
    [[nodiscard]] const std::string& id() const { return id_; }

private:
    pid_t pid_ = -1;
    std::string id_;
};

// One named element of the application's accessibility tree and its place on the screen.
struct Named {
    std::string name;
    std::string role;  // "AXButton", "AXHeading", ...
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

inline void collectNamed(const accessibility::Element& element, int depth, std::vector<Named>& found) {
    if (depth > 60) return;
    if (auto name = accessibility::read_string(element, accessibility::attribute::title); name && !name->empty()) {
        Named named{.name = *name,
                    .role = accessibility::read_string(element, accessibility::attribute::role).value_or("")};
        if (auto at = element.attribute(accessibility::attribute::position)) {
            if (const auto* point = std::get_if<accessibility::Point>(&*at)) named.x = point->x, named.y = point->y;
        }
        if (auto extent = element.attribute(accessibility::attribute::size)) {
            if (const auto* size = std::get_if<accessibility::Size>(&*extent)) {
                named.width = size->width;
                named.height = size->height;
            }
        }
        found.push_back(std::move(named));
    }
    for (const auto& child : accessibility::read_children(element).value_or(accessibility::ElementList{})) {
        if (child) collectNamed(*child, depth + 1, found);
    }
}

class ApplicationTree {
public:
    explicit ApplicationTree(pid_t application) : application_(application) {}

    [[nodiscard]] std::vector<Named> named() {
        std::vector<Named> found;
        collectNamed(*provider_->application_element(application_, std::nullopt), 0, found);
        return found;
    }
    [[nodiscard]] std::optional<Named> find(const std::function<bool(const std::string&)>& matches) {
        for (auto& element : named()) {
            if (matches(element.name)) return element;
        }
        return std::nullopt;
    }
    // A control of that role and name that has a place on the screen.
    [[nodiscard]] std::optional<Named> control(const std::string& role, const std::string& name) {
        for (auto& element : named()) {
            if (element.role == role && element.name == name && element.width > 0 && element.height > 0) return element;
        }
        return std::nullopt;
    }
    [[nodiscard]] bool shows(const std::string& part) {
        return find([&](const std::string& name) { return name.find(part) != std::string::npos; }).has_value();
    }

private:
    pid_t application_;
    std::unique_ptr<accessibility::TreeProvider> provider_ = accessibility::make_atspi_tree_provider();
};

// The xdotool command that puts the pointer at (x, y) and waits until it is there. --sync waits
// for the pointer to move, so to where it already is it would wait out xdotool's own 15 s: there
// the command moves nothing.
inline std::string pointerAt(int x, int y) {
    const std::string here = output("xdotool getmouselocation --shell");
    if (here.starts_with("X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n")) return "xdotool";
    return "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y);
}

// Clicks the middle of an element the way a user's pointer would.
inline void click(const Named& element) {
    output(
        pointerAt(static_cast<int>(element.x + element.width / 2), static_cast<int>(element.y + element.height / 2)) +
        " click 1");
}

}  // namespace vantorel::app::e2e
