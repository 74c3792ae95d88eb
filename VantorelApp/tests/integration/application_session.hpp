// The whole application as its user runs it, for the end-to-end tests inside the test session:
// a fresh home of a returning user, the program started and always quit, the desktop driven with
// xdotool and read back through screenshots and the application's accessibility tree.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

extern char** environ;

namespace vantorel::app::end_to_end {

namespace fs = std::filesystem;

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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What a command prints, trimmed.
inline std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

inline std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// With VANTOREL_SCREENSHOT_DIR set, the whole screen is saved there under `name`.
inline void screenshot(const std::string& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        output("import -window root " + (fs::path(shots) / name).string());
    }
}

// A session is open: the daemon records (or waits for the helper's first still).
inline bool isRecording(const std::string& socket) {
    auto status = recall_client::UnixSocketDaemonClient(socket).status();
    return status && status->activeSessionId.has_value();
}

// A returning user's private home for one run of the program: its socket, vault and log live in
// a directory of its own; the first-run flow was completed before, so the launch goes straight
// on; the desktop's accessibility is on, so every permission the recording needs is granted.
struct ApplicationHome {
    test_support::TempDir root;
    std::string socket = (root.path() / "run/v.sock").string();
    fs::path log = root.path() / "logs/vantorel.log";

    ApplicationHome() {
        ::setenv("VANTOREL_SOCKET", socket.c_str(), 1);
        ::setenv("VANTOREL_DATA_DIR", (root.path() / "data").c_str(), 1);
        ::setenv("VANTOREL_LOG_DIR", (root.path() / "logs").c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        const auto configHome = root.path() / "config";
        fs::create_directories(configHome / "Vantorel");
        std::ofstream(configHome / "Vantorel" / "Vantorel.conf")
            << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        const pid_t enable = spawn({"/usr/bin/busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Status", "IsEnabled", "b", "true"});
        EXPECT_EQ(waitExit(enable, std::chrono::seconds(10)), 0);
    }

    // Starts the program; hold the result in an ApplicationGuard.
    [[nodiscard]] pid_t launch() const {
        return spawn({(test_support::binary_dir() / "bin/Vantorel").string()});
    }
};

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

// A control of the running application found in its accessibility tree by role ("AXButton",
// "AXHeading", ...) and accessible name, with its place on the screen.
struct ShownControl {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    [[nodiscard]] std::string centre() const {
        return std::to_string(static_cast<int>(x + width / 2)) + " " + std::to_string(static_cast<int>(y + height / 2));
    }
};

inline std::optional<ShownControl> findShownControl(pid_t application, std::string_view role, std::string_view name) {
    namespace ax = accessibility;
    static const auto provider = ax::make_atspi_tree_provider();
    auto text = [](const ax::ElementRef& element, std::string_view attribute) {
        auto value = element->attribute(attribute);
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        return text ? *text : std::string();
    };
    std::vector<ax::ElementRef> pending{provider->application_element(application, std::nullopt)};
    // Bounded: a tree that keeps growing under the walk still ends it.
    for (int visited = 0; !pending.empty() && visited < 20'000; ++visited) {
        const auto element = pending.back();
        pending.pop_back();
        if (text(element, ax::attribute::role) == role && text(element, ax::attribute::title) == name) {
            const auto position = element->attribute(ax::attribute::position);
            const auto size = element->attribute(ax::attribute::size);
            const auto* at = position ? std::get_if<ax::Point>(&*position) : nullptr;
            const auto* extent = size ? std::get_if<ax::Size>(&*size) : nullptr;
            if (at && extent && extent->width > 0 && extent->height > 0) {
                return ShownControl{at->x, at->y, extent->width, extent->height};
            }
        }
        if (auto children = element->attribute(ax::attribute::children)) {
            if (const auto* list = std::get_if<ax::ElementList>(&*children)) {
                pending.insert(pending.end(), list->rbegin(), list->rend());
            }
        }
    }
    return std::nullopt;
}

// Clicks the control's centre the way a user's pointer would.
inline void click(const ShownControl& control) {
    output("xdotool mousemove --sync " + control.centre() + " click 1");
}

}  // namespace vantorel::app::end_to_end
