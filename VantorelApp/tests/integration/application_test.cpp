// The whole application inside the test session: Vantorel starts the real vantoreld through its
// supervisor and the recording; a screen lock stops the recording with reason "lock"; SIGTERM
// (what Ctrl-C sends) quits with status 0, stopping the daemon and its helpers, and SIGKILL
// leaves no daemon recording; an installed copy keeps out of a checkout it is started in.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "application_session.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

std::set<pid_t> childrenOf(pid_t parent) {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        if (vantorel::test_support::read_proc_status(pid, "PPid") == parent) children.insert(pid);
    }
    ::closedir(proc);
    return children;
}

TEST(Application, RecordsStopsOnLockAndQuitsCleanly) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    const RunningApplication application;

    ASSERT_TRUE(startsRecording(socket, log)) << "the application did not start the daemon and the recording";
    const auto daemon = probeSocket(socket).peerPid;
    ASSERT_TRUE(daemon);
    EXPECT_EQ(childrenOf(application.pid).count(*daemon), 1u);
    const auto helpers = childrenOf(*daemon);

    const pid_t lock =
        spawn({(vantorel::test_support::source_dir() / "VantorelApp/tests/integration/screen_saver_lock.py").string(),
               "true"});
    EXPECT_EQ(waitExit(lock, std::chrono::seconds(20)), 0);
    EXPECT_TRUE(eventually([&] { return !isRecording(socket); }, std::chrono::seconds(40)))
        << "a screen lock did not stop the recording";

    EXPECT_EQ(application.quit(), 0);
    EXPECT_NE(::kill(*daemon, 0), 0) << "vantoreld outlived the application";
    for (const pid_t helper : helpers) {
        EXPECT_NE(::kill(helper, 0), 0) << "helper " << helper << " outlived the application";
    }
    EXPECT_FALSE(fs::exists(socket));
    const std::string text = fileText(log);
    EXPECT_NE(text.find("[info] [app] application launched"), std::string::npos) << text;
    EXPECT_NE(text.find("[info] [vantoreld] "), std::string::npos) << text;
    // The helper's event lines (window titles, paths) stay out of the daemon's output.
    EXPECT_EQ(text.find("shim stdout"), std::string::npos);
}

// Gone, or a zombie nobody has reaped yet: either way no longer running.
bool hasEnded(pid_t pid) {
    const auto stat = vantorel::test_support::read_proc_stat(pid);
    return !stat || stat->state == 'Z';
}

// Killed outright, the application leaves no daemon recording behind: the daemon it launched sees
// its link end, stops the recording and exits; the next launch starts one afresh and records.
TEST(Application, ADaemonDoesNotRecordOnAfterItsApplicationIsKilled) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    const RunningApplication killed;
    ASSERT_TRUE(startsRecording(socket, log)) << "the application did not start the daemon and the recording";
    const auto daemon = probeSocket(socket).peerPid;
    ASSERT_TRUE(daemon);
    const auto helpers = childrenOf(*daemon);

    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(waitExit(killed.pid, std::chrono::seconds(10)), 128 + SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return hasEnded(*daemon); }, std::chrono::seconds(30)))
        << "vantoreld records on without its application";
    RecordProperty("daemon_ended_after_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               std::chrono::steady_clock::now() - killedAt)
                                                               .count()));
    for (const pid_t helper : helpers) {
        EXPECT_TRUE(eventually([&] { return hasEnded(helper); }, std::chrono::seconds(30)))
            << "helper " << helper << " outlived its daemon";
    }

    const RunningApplication next;
    ASSERT_TRUE(startsRecording(socket, log)) << "a new application did not take over";
    EXPECT_NE(probeSocket(socket).peerPid, daemon);
    // The daemon before closed its session itself: the new one found none left open.
    const auto written = fileText(log);
    EXPECT_EQ(written.find("left open by an earlier daemon"), std::string::npos) << written;
    EXPECT_EQ(next.quit(), 0);
}

// What an earlier run under a loose file-creation mask left open to everyone: the log folder with
// its log and a hang report, the settings folder and file, the data folder and its lock file.
// The application and its daemon, themselves under that mask, close them and each says so once.
TEST(Application, StartsWithEverythingItOwnsClosedToOthersWhateverTheMask) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    const test_support::ScopedUmask mask(0);
    const auto logs = root.path() / "logs";
    const auto settings = root.path() / "config/Vantorel";
    const auto data = root.path() / "data";
    for (const auto& folder : {logs, settings, data}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
    }
    const fs::path files[] = {logs / "vantorel.log", logs / "hang-2026-01-01T00-00-00.txt", settings / "Vantorel.conf",
                              data / "vantoreld.lock"};
    for (const auto& file : files) {
        std::ofstream{file, std::ios::app};
        ::chmod(file.c_str(), 0666);
    }
    const RunningApplication application;
    const auto said = [&] { return occurrences(fileText(logs / "vantorel.log"), "made owner-only"); };
    ASSERT_TRUE(eventually([&] { return said() >= 2; }, std::chrono::seconds(60)))
        << "the application and its daemon did not both say what they closed\n"
        << fileText(logs / "vantorel.log");
    for (const auto& path : {logs, settings, data}) EXPECT_EQ(test_support::mode_of(path), 0700u) << path;
    for (const auto& path : files) EXPECT_EQ(test_support::mode_of(path), 0600u) << path;
    EXPECT_EQ(application.quit(), 0);
    EXPECT_EQ(said(), 2u) << fileText(logs / "vantorel.log");
}

// An installed copy is no development build, wherever it is started: run from inside a
// checkout, it keeps its log in the user's state folder and leaves the checkout alone.
TEST(Application, AnInstalledCopyStartedInACheckoutLogsToTheUsersStateFolder) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    ::unsetenv("VANTOREL_LOG_DIR");
    ::setenv("XDG_STATE_HOME", (root.path() / "state").c_str(), 1);
    const auto checkout = root.path() / "checkout";
    fs::create_directories(checkout / "VantorelRecall");
    std::ofstream(checkout / "CMakeLists.txt") << "project(Vantorel)\n";
    const auto installed = root.path() / "installed";
    fs::create_directories(installed);
    fs::copy_file(vantorel::test_support::binary_dir() / "bin/Vantorel", installed / "Vantorel");

    const auto previous = fs::current_path();
    fs::current_path(checkout);
    const pid_t application = spawn({(installed / "Vantorel").string()});
    fs::current_path(previous);
    const ApplicationGuard guard{application};
    const auto log = root.path() / "state/Vantorel/vantorel.log";
    EXPECT_TRUE(eventually([&] { return fileText(log).find("application launched") != std::string::npos; },
                           std::chrono::seconds(60)))
        << "no log in the state folder";
    EXPECT_FALSE(fs::exists(checkout / ".vantorel")) << "the installed copy wrote into the checkout";
    ::kill(application, SIGTERM);
    EXPECT_EQ(waitExit(application, std::chrono::seconds(40)), 0);
}

// A daemon on the application's socket that never finishes a reply (a byte every 2 s) cannot
// hold the quit: the requests waiting on it end at once and the quit's own are short.
TEST(Application, QuitsPromptlyWhateverTheDaemonOnItsSocketDoes) {
    test_support::TempDir root;
    const auto socket = root.path() / "run/v.sock";
    const auto connections = root.path() / "connections";
    useApplicationHome(root.path());
    ASSERT_TRUE(fs::create_directory(socket.parent_path()));
    ::chmod(socket.parent_path().c_str(), 0700);
    const test_support::ScopedEnvironment fakeDaemon{{"FAKE_VANTORELD_MODE", "trickle"},
                                                     {"FAKE_VANTORELD_CONNECTIONS_OUT", connections.c_str()}};
    const pid_t daemon =
        spawn({"/usr/bin/python3",
               (vantorel::test_support::source_dir() / "VantorelApp/tests/integration/fake_vantoreld.py").string()});
    const ApplicationGuard daemonGuard{daemon};
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, std::chrono::seconds(20)));

    const RunningApplication application;
    // The application has asked the daemon something and waits for the reply.
    ASSERT_TRUE(eventually([&] { return fs::exists(connections); }, std::chrono::seconds(60)));
    const auto asked = std::chrono::steady_clock::now();
    ::kill(application.pid, SIGTERM);
    EXPECT_EQ(waitExit(application.pid, std::chrono::seconds(20)), 0);
    std::cout << "quit took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms\n";
}

// The hot key opens the overlay over another application's window with capture paused, Escape
// closes it and hands the keyboard back; the query bar searches what was recorded; a daemon that
// dies while the overlay is shown is started again by the keep-alive and paused too. With
// VANTOREL_SCREENSHOT_DIR set, each step is saved.
TEST(Application, TheOverlayOpensWithTheHotKeySearchesAndKeepsTheDaemonAlive) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    ::setenv("VANTOREL_CAPTURE_INTERVAL_SECONDS", "1", 1);
    const FrontWindow front("quarterly zebra ledger");
    const std::string& frontWindow = front.id();
    ASSERT_FALSE(frontWindow.empty());

    const RunningApplication application;
    ASSERT_TRUE(startsRecording(socket, log)) << "the root view did not start the daemon and the recording";
    EXPECT_NE(fileText(log).find("bootstrap: permissions granted, ensuring recording"), std::string::npos);
    // The recorded window's text becomes searchable once its stills are read.
    ASSERT_TRUE(eventually(
        [&] {
            auto hits = UnixSocketDaemonClient(socket).search("zebra", 5);
            return hits && !hits->empty();
        },
        std::chrono::seconds(90)))
        << "no still of the front window was read";

    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(
        eventually([&] { return occurrences(fileText(log), "paused=true reason=\"overlay\"") == 1; }, kOverlayOpening))
        << fileText(log);
    // The pause is sent as the panel is shown; the window manager activates it a moment later.
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") != frontWindow; }, std::chrono::seconds(5)))
        << "the overlay did not take the focus from the front window";
    screenshot("overlay-open.png");

    // The query bar has the keyboard when the overlay opens.
    output("xdotool type --delay 40 zebra");
    output("xdotool key Return");
    screenshot("overlay-search.png");

    // The daemon dies while the overlay is shown; within seconds the keep-alive has a new one
    // recording, and the overlay's pause holds on it too until the overlay closes.
    const auto first = probeSocket(socket).peerPid;
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    screenshot("overlay-daemon-gone.png");
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = probeSocket(socket).peerPid;
            return now && *now != *first && isRecording(socket);
        },
        std::chrono::seconds(40)))
        << fileText(log);
    // The status does not carry the pause; each daemon logs every pause it is asked for.
    EXPECT_TRUE(eventually([&] { return occurrences(fileText(log), "paused=true reason=\"overlay\"") == 2; },
                           std::chrono::seconds(10)))
        << "the new daemon records the overlay\n"
        << fileText(log);
    screenshot("overlay-daemon-back.png");

    output("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return occurrences(fileText(log), "paused=false reason=\"overlay\"") == 1; },
                           std::chrono::seconds(10)))
        << fileText(log);
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") == frontWindow; }, std::chrono::seconds(5)));

    EXPECT_EQ(application.quit(), 0);
}

// A daemon that cannot start says why on the overlay, in its own words: the failure card shows
// the supervisor's error with the daemon's last lines, not a connection refusal. One that accepts
// connections but never answers gets its card once one status request has waited out the
// client's 30 s, not after every poll of the start has.
TEST(Application, ADaemonThatCannotStartShowsItsOwnErrorOnTheOverlay) {
    struct Case {
        const char* mode;
        const char* headline;
        const char* lastLine;
    };
    for (const Case& daemon : {Case{"exits", "vantoreld exited during startup (status 1).", "fake line 20"},
                               Case{"silent", "vantoreld did not become ready.", "vantoreld listening on"}}) {
        SCOPED_TRACE(daemon.mode);
        test_support::TempDir root;
        useApplicationHome(root.path());
        ::setenv("VANTOREL_DAEMON",
                 (vantorel::test_support::source_dir() / "VantorelApp/tests/integration/fake_vantoreld.py").c_str(), 1);
        // A second's readiness, not the application's 30 s wait for the silent daemon's first answer.
        const test_support::ScopedEnvironment fakeDaemon{{"FAKE_VANTORELD_MODE", daemon.mode},
                                                         {"VANTOREL_APP_TEST_READY_SECONDS", "1"}};
        const RunningApplication application({}, "Vantorel-test-hooks");
        ::unsetenv("VANTOREL_DAEMON");

        ApplicationTree tree(application.pid);
        const auto onScreen = [&](const std::string& part) {
            for (const auto& element : tree.named()) {
                if (element.width > 0 && element.height > 0 && element.name.find(part) != std::string::npos)
                    return true;
            }
            return false;
        };
        // The overlay, hidden, has heard of the failure: the launch has gone through to the bootstrap.
        ASSERT_TRUE(eventually([&] { return tree.shows(daemon.headline); }, std::chrono::seconds(60)));
        output("xdotool key ctrl+shift+space");
        // The card's texts carry no extents of their own; its Try Again button does.
        EXPECT_TRUE(eventually([&] { return tree.control("AXButton", "Try Again").has_value(); }, kOverlayOpening))
            << "the failure card is not on the overlay";
        EXPECT_TRUE(tree.shows(daemon.lastLine));
        EXPECT_FALSE(onScreen("Could not reach vantoreld"));
        EXPECT_FALSE(onScreen("Nothing recorded yet."));
        screenshot(std::string("overlay-daemon-cannot-start-") + daemon.mode + ".png");
    }
}

// The overlay's summary panel opens the History window ("Open as a window"), which comes to the
// front with the overlay out of its way.
TEST(Application, TheOverlaysSummaryPanelOpensTheHistoryWindow) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    const RunningApplication application;
    ASSERT_TRUE(eventually([&] { return fileText(log).find("bootstrap: timeline held") != std::string::npos; },
                           std::chrono::seconds(60)))
        << fileText(log);

    output("xdotool key ctrl+shift+space");
    ApplicationTree tree(application.pid);
    std::optional<Named> popOut;
    ASSERT_TRUE(eventually([&] { return (popOut = tree.control("AXButton", "Open as a window")).has_value(); },
                           kOverlayOpening))
        << "the summary panel offers no way to the History window";
    {
        // The button lies on the panel's dark glass: its box is not a grey tile under the arrow.
        EXPECT_TRUE(test_support::screen_holds_still()) << "the panel never stopped fading in";
        popOut = tree.control("AXButton", "Open as a window");
        ASSERT_TRUE(popOut);
        const auto box = root.path() / "pop-out.rgb";
        output("import -window root -crop " + std::to_string(static_cast<int>(popOut->width)) + "x" +
               std::to_string(static_cast<int>(popOut->height)) + "+" + std::to_string(static_cast<int>(popOut->x)) +
               "+" + std::to_string(static_cast<int>(popOut->y)) + " -depth 8 rgb:" + box.string());
        const auto bytes = fileText(box);
        std::size_t grey = 0;
        for (std::size_t at = 0; at + 2 < bytes.size(); at += 3) {
            const int lightest =
                std::max({static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
                          static_cast<unsigned char>(bytes[at + 2])});
            if (lightest > 70 && lightest < 200) ++grey;
        }
        ASSERT_GT(bytes.size(), 0u);
        EXPECT_LT(grey, bytes.size() / 3 / 2) << "the pop-out button is drawn on a grey tile";
    }
    click(*popOut);
    std::string history;
    EXPECT_TRUE(eventually(
        [&] {
            history = output("xdotool search --onlyvisible --name '^Vantorel History$' | head -n1");
            return !history.empty();
        },
        std::chrono::seconds(20)))
        << "the History window did not open";
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") == history; }, std::chrono::seconds(10)))
        << "the History window is not in front";
    screenshot("history-window.png");

    EXPECT_EQ(application.quit(), 0);
}

}  // namespace
}  // namespace vantorel::app
