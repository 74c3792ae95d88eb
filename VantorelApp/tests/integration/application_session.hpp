// What the end-to-end tests of the application share: starting programs on the test session's
// display, waiting for them, the returning user's settings, the window in front that gets
// recorded, and saving screenshots when VANTOREL_SCREENSHOT_DIR is set.
// Threading: the test's own thread.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

extern char** environ;

namespace vantorel::app {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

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

// A returning user: the first-run flow was completed before, so the launch goes straight on; the
// desktop's accessibility is on, so every permission the recording needs is granted.
inline void markOnboardingCompleted(const fs::path& configHome) {
    fs::create_directories(configHome / "Vantorel");
    std::ofstream(configHome / "Vantorel" / "Vantorel.conf") << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    const pid_t enable = spawn({"/usr/bin/busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Status", "IsEnabled", "b", "true"});
    EXPECT_EQ(waitExit(enable, std::chrono::seconds(10)), 0);
}

// The application's folders under `root`, for a returning user; stills every `captureSeconds`
// when given.
inline void useApplicationFolders(const fs::path& root, const char* captureSeconds = nullptr) {
    ::setenv("VANTOREL_SOCKET", (root / "run/v.sock").c_str(), 1);
    ::setenv("VANTOREL_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("VANTOREL_LOG_DIR", (root / "logs").c_str(), 1);
    if (captureSeconds) ::setenv("VANTOREL_CAPTURE_INTERVAL_SECONDS", captureSeconds, 1);
    ::unsetenv("QT_QPA_PLATFORM");
    markOnboardingCompleted(root / "config");
}

inline pid_t launchApplication() {
    return spawn({(vantorel::test_support::binary_dir() / "bin/Vantorel").string()});
}

inline std::set<pid_t> childrenOf(pid_t parent) {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0 && std::atoi(line.c_str() + 5) == parent) {
                children.insert(pid);
            }
        }
    }
    ::closedir(proc);
    return children;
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

inline void screenshot(const std::string& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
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
        if (!geometry.empty()) {
            command.insert(command.end(), {"-geometry", geometry});
        }
        command.push_back(phrase);
        pid_ = spawn(command);
        EXPECT_TRUE(eventually([&] {
            id_ = output("xdotool search --classname vantorel-front | head -n1");
            return !id_.empty();
        }, std::chrono::seconds(10))) << "the front window did not appear";
        output("xdotool windowactivate --sync " + id_);
    }
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;
    ~FrontWindow() { close(); }

    [[nodiscard]] const std::string& id() const { return id_; }
    void close() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        waitExit(pid_, std::chrono::seconds(5));
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string id_;
};

}  // namespace vantorel::app
