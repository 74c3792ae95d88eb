// The supervisor against real processes: fake daemons that exit, ignore SIGTERM or never
// answer, and the real vantoreld inside the test session.
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/app_supervision/daemon_keep_alive.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "application_session.hpp"
#include "locked_keyring.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/recall_testing/eventually.hpp"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

const fs::path kFake = vantorel::test_support::source_dir() / "VantorelApp/tests/integration/fake_vantoreld.py";
const fs::path kBin = vantorel::test_support::binary_dir() / "bin";

// A bundle folder of its own per test: the fake daemon (a copy with a private mode) and links
// to the real helpers.
struct Bundle {
    TempDir root;
    fs::path folder = root.path() / "bin";

    explicit Bundle(const fs::path& daemon) {
        fs::create_directories(folder);
        fs::copy_file(daemon, folder / "vantoreld");
        ::chmod((folder / "vantoreld").c_str(), 0700);
        for (const char* helper : {"VantorelCaptureShim", "vantorel-native-model-worker", "vantorel-mlx-vlm-worker"}) {
            fs::copy_file(kBin / helper, folder / helper);
            ::chmod((folder / helper).c_str(), 0700);
        }
    }

    SupervisorConfiguration configuration(Environment extra = {}) const {
        auto environment = common::Environment::of_this_process().variables();
        environment.erase("VANTOREL_SOCKET");
        environment.erase("VANTOREL_DAEMON");
        for (auto& [key, value] : extra) {
            environment[key] = value;
        }
        return SupervisorConfiguration{
            .paths = {(root.path() / "run/v.sock").string(), root.path() / "data", root.path() / "models"},
            .bundleFolder = folder,
            .repositoryRoot = std::nullopt,
            .hostBuild = std::string("7"),
            .environment = environment,
            .readinessAttempts = 30,
            .pollInterval = std::chrono::milliseconds(100),
            .stopWait = std::chrono::milliseconds(2000),
        };
    }
};

bool isAlive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

TEST(SupervisorProcess, ADaemonThatExitsReportsItsStatusAndLastLines) {
    const Bundle bundle(kFake);
    DaemonSupervisor supervisor(bundle.configuration({{"FAKE_VANTORELD_MODE", "exits"}}));
    const auto result = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "vantoreld exited during startup (status 1).\n\nfake line 13\nfake line 14\nfake line 15\nfake line 16\n"
              "fake line 17\nfake line 18\nfake line 19\nfake line 20");
    EXPECT_FALSE(supervisor.childPid());
    EXPECT_FALSE(supervisor.hasRecoveryTask());
}

TEST(SupervisorProcess, ConcurrentStartsShareOneLaunchAndTheEnvironmentReachesTheDaemon) {
    const Bundle bundle(kFake);
    const auto envOut = bundle.root.path() / "env.json";
    DaemonSupervisor supervisor(bundle.configuration({{"FAKE_VANTORELD_MODE", "normal"},
                                                      {"FAKE_VANTORELD_BUILD", "7"},
                                                      {"FAKE_VANTORELD_ENV_OUT", envOut.string()}}));
    auto first = supervisor.startIfNeeded();
    auto second = supervisor.startIfNeeded();
    EXPECT_TRUE(supervisor.hasRecoveryTask());
    const auto a = QCoro::waitFor(std::move(first));
    const auto b = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b);
    EXPECT_TRUE(*a);
    EXPECT_TRUE(*b);
    EXPECT_FALSE(supervisor.hasRecoveryTask());
    const auto pid = supervisor.childPid();
    ASSERT_TRUE(pid);
    // A matching daemon that answers is kept.
    EXPECT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(false));
    const auto environment = nlohmann::json::parse(std::ifstream(envOut));
    EXPECT_EQ(environment["VANTOREL_SOCKET"], supervisor.socketPath());
    EXPECT_EQ(environment["VANTOREL_HOST_BUILD"], "7");
    EXPECT_EQ(environment["VANTOREL_MODEL_WORKER"], (bundle.folder / "vantorel-model-worker").string());

    QCoro::waitFor(supervisor.shutdown());
    EXPECT_FALSE(isAlive(*pid));
    EXPECT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(false));
}

TEST(SupervisorProcess, ADaemonOfAnotherBuildIsReplaced) {
    const Bundle bundle(kFake);
    DaemonSupervisor supervisor(
        bundle.configuration({{"FAKE_VANTORELD_MODE", "normal"}, {"FAKE_VANTORELD_BUILD", "6"}}));
    ASSERT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(true));
    const auto old = *supervisor.childPid();
    // Ready means answering, whatever the build; the next start sees the mismatch.
    ASSERT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(true));
    EXPECT_NE(*supervisor.childPid(), old);
    EXPECT_FALSE(isAlive(old));
    QCoro::waitFor(supervisor.shutdown());
}

TEST(SupervisorProcess, AStubbornDaemonIsKilledAfterTheWait) {
    const Bundle bundle(kFake);
    DaemonSupervisor supervisor(bundle.configuration({{"FAKE_VANTORELD_MODE", "stubborn"}}));
    ASSERT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(true));
    const auto pid = *supervisor.childPid();
    const auto started = std::chrono::steady_clock::now();
    QCoro::waitFor(supervisor.shutdown());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_FALSE(isAlive(pid));
}

TEST(SupervisorProcess, ADaemonThatNeverAnswersIsStoppedAndNoSecondOneStarts) {
    const Bundle bundle(kFake);
    // One poll: each status request to a silent daemon waits out the client's 30 s. The first
    // request goes out before the fake has bound its socket, so the pause after it must be long
    // enough for the fake to start and print its line even on a loaded machine.
    auto configuration = bundle.configuration({{"FAKE_VANTORELD_MODE", "silent"}});
    configuration.readinessAttempts = 1;
    configuration.pollInterval = std::chrono::seconds(5);
    DaemonSupervisor supervisor(configuration);
    const auto result = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), SupervisorErrorKind::daemonTimeout) << result.error().text();
    EXPECT_TRUE(result.error().text().starts_with("vantoreld did not become ready."));
    EXPECT_NE(result.error().text().find("vantoreld listening on"), std::string::npos);
    EXPECT_FALSE(supervisor.childPid());
}

// With the polls of a start, one status request that the silent daemon keeps past the
// supervisor's deadline (2 s here, twice the polls' second) outlasts them all: the start fails
// then, after that one request, not after every poll has waited as long.
TEST(SupervisorProcess, ADaemonThatAcceptsButNeverAnswersFailsItsStartAfterOneRequest) {
    const Bundle bundle(kFake);
    const auto connections = bundle.root.path() / "connections";
    auto configuration = bundle.configuration(
        {{"FAKE_VANTORELD_MODE", "silent"}, {"FAKE_VANTORELD_CONNECTIONS_OUT", connections.string()}});
    configuration.readinessAttempts = 10;
    configuration.daemonDeadlines.replySeconds = 2;
    DaemonSupervisor supervisor(configuration);
    std::optional<StartResult> result;
    auto starting = [&]() -> QCoro::Task<> { result = co_await supervisor.startIfNeeded(); };
    auto task = starting();
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 50000)) {
        if (const auto pid = supervisor.childPid()) ::kill(*pid, SIGKILL);
        FAIL() << "still polling after 50 s";
    }
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind(), SupervisorErrorKind::daemonTimeout) << result->error().text();
    EXPECT_FALSE(supervisor.childPid());
    std::ifstream accepted(connections);
    const std::string asked(std::istreambuf_iterator<char>(accepted), {});
    EXPECT_EQ(asked, "connection\n") << "the requests the silent daemon was sent";
}

TEST(SupervisorProcess, TheSocketPathIsClearedOnlyOfAStaleSocketOfThisUser) {
    const Bundle bundle(kFake);
    const auto configuration = bundle.configuration({{"FAKE_VANTORELD_MODE", "normal"}});
    const fs::path socketPath = configuration.paths.socketPath;
    fs::create_directories(socketPath.parent_path());
    // A regular file is left alone and named.
    std::ofstream(socketPath) << "mine";
    DaemonSupervisor supervisor(configuration);
    auto result = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "cannot start vantoreld: " + socketPath.string() + " is not a socket; remove it or set VANTOREL_SOCKET");
    EXPECT_TRUE(fs::is_regular_file(socketPath));
    // A socket nobody listens on is stale and goes.
    fs::remove(socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    result = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(*result);
    QCoro::waitFor(supervisor.shutdown());
}

TEST(SupervisorProcess, AShutdownReplyNamingAnotherProcessIsNotSignalled) {
    const Bundle bundle(kFake);
    // A bystander process of this user whose pid the daemon's reply names.
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        ::signal(SIGTERM, SIG_DFL);
        ::pause();
        ::_exit(0);
    }
    DaemonSupervisor supervisor(bundle.configuration(
        {{"FAKE_VANTORELD_MODE", "normal"}, {"FAKE_VANTORELD_REPLY_PID", std::to_string(bystander)}}));
    ASSERT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), StartResult(true));
    const auto daemon = *supervisor.childPid();
    QCoro::waitFor(supervisor.shutdown());
    EXPECT_FALSE(isAlive(daemon));
    EXPECT_TRUE(isAlive(bystander));
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
}

TEST(SupervisorProcess, TheRealDaemonStartsAnswersAndStops) {
    const Bundle bundle(kBin / "vantoreld");
    DaemonSupervisor supervisor(bundle.configuration());
    const auto result = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_TRUE(*result);
    const auto pid = *supervisor.childPid();
    const auto status = recall_client::UnixSocketDaemonClient(supervisor.socketPath()).status();
    ASSERT_TRUE(status) << status.error().description();
    EXPECT_EQ(status->hostBuild, std::optional<std::string>("7"));
    // Started elsewhere, a second supervisor keeps the running daemon of its build.
    DaemonSupervisor second(bundle.configuration());
    EXPECT_EQ(QCoro::waitFor(second.startIfNeeded()), StartResult(false));
    QCoro::waitFor(supervisor.shutdown());
    EXPECT_FALSE(isAlive(pid));
    EXPECT_FALSE(fs::exists(supervisor.socketPath()));
}

// A locked keyring is asked to unlock and nothing starts until it is. Cancel on its prompt is
// told at once, and the starts after it say that the keyring stays locked, asking nothing, until
// a retry asks again. (One test: the process keeps the session bus it first connected to.)
TEST(SupervisorProcess, ALockedKeyringIsAskedToUnlockAgainAfterACancelAndNothingStartsUntilItIs) {
    const LockedKeyring keyring;
    const Bundle bundle(kBin / "vantoreld");
    DaemonSupervisor supervisor(bundle.configuration());
    QSignalSpy possible(&supervisor, &DaemonSupervisor::startBecamePossible);
    QSignalSpy dismissed(&supervisor, &DaemonSupervisor::unlockDismissed);

    const auto locked = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().text(),
              "The keyring is locked, so vantoreld cannot read the vault key. Enter your keyring password in the "
              "prompt that asks to unlock it.");
    EXPECT_FALSE(supervisor.childPid()) << "a daemon on a locked keyring only fails to find the vault key";
    // Asked again while the prompt is open: no second prompt, still nothing started. The
    // keep-alive keeps the failure whole, its kind with its text.
    DaemonKeepAlive keepAlive(supervisor);
    EXPECT_EQ(QCoro::waitFor(keepAlive.start()), locked);
    ASSERT_TRUE(keepAlive.startFailure());
    EXPECT_EQ(keepAlive.startFailure()->kind(), SupervisorErrorKind::keyringLocked);
    EXPECT_EQ(keepAlive.startFailureText().toStdString(), locked.error().text());

    // The keyring's own prompt ("Unlock Login Keyring") is on the screen; Cancel is told.
    ASSERT_TRUE(QTest::qWaitFor(LockedKeyring::prompted, 20'000)) << "no unlock prompt appeared";
    ASSERT_TRUE(LockedKeyring::answer("xdotool key Escape", [&] { return !dismissed.isEmpty(); }))
        << "the cancel was not told";
    const auto cancelled = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), SupervisorError::keyringLocked(SupervisorError::Prompt::dismissed));
    EXPECT_TRUE(
        recall_testing::holdsThroughout([] { return !LockedKeyring::prompted(); }, std::chrono::milliseconds(500)))
        << "a cancelled prompt came back unasked";

    // A retry asks again; the password unlocks it.
    supervisor.askToUnlockAgain();
    EXPECT_EQ(QCoro::waitFor(supervisor.startIfNeeded()), locked);
    ASSERT_TRUE(QTest::qWaitFor(LockedKeyring::prompted, 20'000)) << "a retry did not ask again";
    ASSERT_TRUE(LockedKeyring::answer(LockedKeyring::passwordKeys(), [&] { return !possible.isEmpty(); }))
        << "the unlocked keyring was not noticed";
    EXPECT_EQ(dismissed.size(), 1);

    const auto started = QCoro::waitFor(supervisor.startIfNeeded());
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_TRUE(*started);
    QCoro::waitFor(supervisor.shutdown());
}

// A new user's first launch on a locked keyring: the keyring's own prompt comes up beside the
// onboarding window, and once it is dismissed a window of the application has the keyboard
// again, so Escape works at once.
TEST(SupervisorProcess, TheKeyringPromptDismissedGivesTheKeyboardBackToTheApplication) {
    const LockedKeyring keyring;
    TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    e2e::useNewUserHome(root.path());
    const e2e::RunningApplication application;
    std::string onboarding;
    ASSERT_TRUE(e2e::eventually(
        [&] {
            return !(onboarding = e2e::output("xdotool search --onlyvisible --name 'Welcome to Vantorel' | head -n1"))
                        .empty();
        },
        std::chrono::seconds(60)))
        << e2e::fileText(log);
    std::string prompt;
    ASSERT_TRUE(e2e::eventually(
        [&] { return !(prompt = e2e::output("xdotool search --onlyvisible --class gcr-prompter | head -n1")).empty(); },
        std::chrono::seconds(30)))
        << "no unlock prompt appeared\n"
        << e2e::fileText(log);
    ASSERT_TRUE(
        e2e::eventually([&] { return e2e::output("xdotool getactivewindow") == prompt; }, std::chrono::seconds(10)))
        << "the unlock prompt never had the keyboard";
    e2e::output("xdotool key Escape");
    ASSERT_TRUE(e2e::eventually(
        [&] { return e2e::fileText(log).find("keyring: the unlock prompt was dismissed") != std::string::npos; },
        std::chrono::seconds(20)))
        << e2e::fileText(log);
    // The onboarding window, or the overlay that shows the locked vault over it, has the keyboard,
    // and Escape closes whichever it is.
    std::string active;
    EXPECT_TRUE(e2e::eventually(
        [&] {
            active = e2e::output("xdotool getactivewindow");
            return !active.empty() && e2e::output("xdotool getwindowpid " + active) == std::to_string(application.pid);
        },
        std::chrono::seconds(10)))
        << "the keyboard did not go back to the application";
    e2e::output("xdotool key Escape");
    EXPECT_TRUE(e2e::eventually(
        [&] { return e2e::output("xdotool search --onlyvisible --name '.*' | grep -x " + active).empty(); },
        std::chrono::seconds(20)))
        << "Escape did not reach the window with the keyboard\n"
        << e2e::fileText(log);
}

// Everything the application and the daemon make for the user's data is owner-only, whatever the
// file-creation mask the application was started with.
TEST(SupervisorProcess, TheRealDaemonStartsPrivateWhateverTheFileCreationMask) {
    const Bundle bundle(kBin / "vantoreld");
    auto configuration = bundle.configuration();
    configuration.paths.socketPath = (bundle.root.path() / "run/deeper/v.sock").string();
    const mode_t previous = ::umask(0);
    DaemonSupervisor supervisor(configuration);
    const auto result = QCoro::waitFor(supervisor.startIfNeeded());
    ::umask(previous);
    ASSERT_TRUE(result) << result.error().text();
    const auto status = recall_client::UnixSocketDaemonClient(supervisor.socketPath()).status();
    ASSERT_TRUE(status) << status.error().description();
    const fs::path data = bundle.root.path() / "data";
    for (const fs::path& folder : {bundle.root.path() / "run", bundle.root.path() / "run/deeper", data}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const auto mode = entry.symlink_status().permissions();
        EXPECT_EQ(mode, entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    QCoro::waitFor(supervisor.shutdown());
}

}  // namespace
}  // namespace vantorel::app
