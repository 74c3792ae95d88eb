#include "application_run.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/build_paths.hpp"

extern char** environ;

namespace vantorel::app::testing {

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << command[0];
    return pid;
}

int waitExit(pid_t pid, std::chrono::seconds limit) {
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

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void screenshot(const std::string& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        output("import -window root " + (fs::path(shots) / name).string());
    }
}

bool isRecording(const std::string& socket) {
    auto status = recall_client::UnixSocketDaemonClient(socket).status();
    return status && status->activeSessionId.has_value();
}

ApplicationRoot::ApplicationRoot(const fs::path& root)
    : socket((root / "run/v.sock").string()), log(root / "logs/vantorel.log") {
    ::setenv("VANTOREL_SOCKET", socket.c_str(), 1);
    ::setenv("VANTOREL_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("VANTOREL_LOG_DIR", (root / "logs").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
}

void enableAccessibility() {
    const pid_t enable = spawn({"/usr/bin/busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Status", "IsEnabled", "b", "true"});
    EXPECT_EQ(waitExit(enable, std::chrono::seconds(10)), 0);
}

void markOnboardingCompleted(const fs::path& configHome) {
    fs::create_directories(configHome / "Vantorel");
    std::ofstream(configHome / "Vantorel" / "Vantorel.conf") << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    enableAccessibility();
}

RunningApplication::RunningApplication(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{(test_support::binary_dir() / "bin/Vantorel").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    pid_ = spawn(command);
}

RunningApplication::~RunningApplication() {
    if (pid_ > 0 && ::kill(pid_, 0) == 0) quit();
}

int RunningApplication::quit() {
    ::kill(pid_, SIGTERM);
    const int status = waitExit(pid_, std::chrono::seconds(40));
    pid_ = -1;
    return status;
}

}  // namespace vantorel::app::testing
