// What the application's end-to-end tests share: starting programs and waiting for them, a
// returning user's configuration, the running daemon's state, and the commands and screenshots a
// test takes of the desktop session it runs in.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"

extern char** environ;

namespace vantorel::app::e2e {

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
    std::ofstream(configHome / "Vantorel" / "Vantorel.conf") << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    enableAccessibility();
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

}  // namespace vantorel::app::e2e
