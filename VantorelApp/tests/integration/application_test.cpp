// The whole application inside the test session: Vantorel starts the real vantoreld through its
// supervisor and the recording; a screen lock stops the recording with reason "lock"; SIGTERM
// (what Ctrl-C sends) quits with status 0, stopping the daemon and its helpers.
#include "vantorel/test_support/build_paths.hpp"
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/temp_dir.hpp"

extern char** environ;

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

pid_t spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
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
bool isRecording(const std::string& socket) {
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

// A returning user: the first-run flow was completed before, so the launch goes straight on.
void markOnboardingCompleted(const fs::path& configHome) {
    fs::create_directories(configHome / "Vantorel");
    std::ofstream(configHome / "Vantorel" / "Vantorel.conf") << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
}

std::set<pid_t> childrenOf(pid_t parent) {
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

TEST(Application, RecordsStopsOnLockAndQuitsCleanly) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    ::setenv("VANTOREL_SOCKET", socket.c_str(), 1);
    ::setenv("VANTOREL_DATA_DIR", (root.path() / "data").c_str(), 1);
    ::setenv("VANTOREL_LOG_DIR", (root.path() / "logs").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    markOnboardingCompleted(root.path() / "config");
    const pid_t application = spawn({(vantorel::test_support::binary_dir() / "bin/Vantorel").string()});
    const ApplicationGuard guard{application};

    ASSERT_TRUE(eventually([&] { return isRecording(socket); }, std::chrono::seconds(60)))
        << "the application did not start the daemon and the recording";
    const auto daemon = probeSocket(socket).peerPid;
    ASSERT_TRUE(daemon);
    EXPECT_EQ(childrenOf(application).count(*daemon), 1u);
    const auto helpers = childrenOf(*daemon);

    const pid_t lock = spawn({(vantorel::test_support::source_dir() / "VantorelApp/tests/integration/screen_saver_lock.py").string(), "true"});
    EXPECT_EQ(waitExit(lock, std::chrono::seconds(20)), 0);
    EXPECT_TRUE(eventually([&] { return !isRecording(socket); }, std::chrono::seconds(40)))
        << "a screen lock did not stop the recording";

    ::kill(application, SIGTERM);
    EXPECT_EQ(waitExit(application, std::chrono::seconds(40)), 0);
    EXPECT_NE(::kill(*daemon, 0), 0) << "vantoreld outlived the application";
    for (const pid_t helper : helpers) {
        EXPECT_NE(::kill(helper, 0), 0) << "helper " << helper << " outlived the application";
    }
    EXPECT_FALSE(fs::exists(socket));
    std::ifstream log(root.path() / "logs/vantorel.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("[info] [app] application launched"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[info] [vantoreld] "), std::string::npos) << text.str();
    // The helper's event lines (window titles, paths) stay out of the daemon's output.
    EXPECT_EQ(text.str().find("shim stdout"), std::string::npos);
}

}  // namespace
}  // namespace vantorel::app
