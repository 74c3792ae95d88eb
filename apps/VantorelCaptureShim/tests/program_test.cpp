// The real helper under the test session's Xvfb and openbox: start-up, the command loop,
// stills with their snapshots, and both ways of ending.
#include "vantorel/test_support/build_paths.hpp"
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "helper_process.hpp"
#include "still_image.hpp"
#include "vantorel/test_support/accessibility_test_window.hpp"
#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using namespace vantorel::shim::testing;
namespace fs = std::filesystem;
using nlohmann::json;

class ProgramTest : public ::testing::Test {
protected:
    vantorel::test_support::TempDir temp_;
    void SetUp() override {
        root_ = temp_.path();
        output_ = root_ / "out";
    }

    bool has_display() const { return std::getenv("DISPLAY") != nullptr; }

    std::vector<fs::path> output_files() const {
        std::vector<fs::path> files;
        if (fs::exists(output_)) {
            for (const auto& entry : fs::directory_iterator(output_)) files.push_back(entry.path());
        }
        return files;
    }

    fs::path root_;
    fs::path output_;
};

TEST_F(ProgramTest, BadCommandLinesFailStartup) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "--output-dir is required"},
        {{"--output-dir"}, "missing value for --output-dir"},
        {{"--verbose", "1"}, "unknown option --verbose"},
        {{"--output-dir", "OUT", "--jpeg-quality", "1.5"}, "JPEG quality must be between zero and one"},
    };
    for (const auto& [arguments, message] : cases) {
        std::vector<std::string> resolved = arguments;
        for (std::string& argument : resolved) {
            if (argument == "OUT") argument = output_.string();
        }
        Helper helper(resolved);
        const auto ending = helper.finish();
        EXPECT_EQ(ending.status, 1) << message;
        ASSERT_EQ(ending.lines.size(), 1u) << message;
        EXPECT_EQ(ending.lines[0], R"({"event":"failed","code":"startup","message":")" + message + "\"}");
        EXPECT_EQ(ending.log, "capture-shim: startup failed: " + message + "\n");
        EXPECT_FALSE(fs::exists(output_)) << message;
    }
}

TEST_F(ProgramTest, CommandLoopWarnsAndStops) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    fs::create_directory(output_);
    fs::permissions(output_, fs::perms(0755));
    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    const json ready = helper.next_event();
    EXPECT_EQ(ready.at("event"), "ready");
    EXPECT_EQ(ready.at("width"), 1280);
    EXPECT_EQ(ready.at("height"), 800);
    EXPECT_TRUE(ready.at("display_id").is_number_unsigned());
    EXPECT_EQ(ready.size(), 4u);
    EXPECT_EQ(fs::status(output_).permissions(), fs::perms(0700));

    helper.send(
        "\n{\"request_id\":\"x\"}\n{\"command\":\"capture_screen\"}\n"
        "{\"command\":\"capture_screen\",\"request_id\":\"\"}\n{\"command\":\"capture_screen\",\"request_id\":7}\n"
        "{\"command\":\"Stop\"}\n{\"command\":\"set_excluded_bundles\",\"bundle_ids\":[\"A.b\",\"a.B\"]}\n"
        "{\"command\":\"set_excluded_bundles\"}\n{\"command\":\"capture_screen\",\"request_id\":\"r\"}\n" +
        std::string(2 << 20, ' ') + "\n{\"command\":\"stop\"}\n{\"command\":\"Stop\"}\n");
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0);
    std::vector<json> events;
    for (const std::string& line : ending.lines) events.push_back(json::parse(line));
    ASSERT_EQ(events.size(), 9u) << ending.log;
    for (const int i : {0, 1, 4, 7}) EXPECT_EQ(events[i].at("code"), "command_failed") << i;
    EXPECT_EQ(
        events[2],
        json({{"event", "warning"}, {"code", "invalid_command"}, {"message", "capture_screen requires request_id"}}));
    EXPECT_EQ(events[3], events[2]);
    EXPECT_EQ(events[5],
              json({{"event", "warning"}, {"code", "invalid_command"}, {"message", "unknown command Stop"}}));
    // Nothing is on screen in this test, so there is no application to capture.
    EXPECT_EQ(events[6], json({{"event", "warning"},
                               {"code", "ax_no_frontmost_app"},
                               {"message", "No foreground application was available"}}));
    EXPECT_EQ(ending.lines.back(), R"({"event":"stopped"})");
    EXPECT_TRUE(output_files().empty());
    EXPECT_NE(ending.log.find("capture-shim: starting recordAudio=false output=" + output_.string() + "\n"),
              std::string::npos)
        << ending.log;
}

// A NUL byte ends nothing: the whole line is refused and none of it is carried out.
TEST_F(ProgramTest, LineHoldingANulIsRefusedWhole) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    EXPECT_EQ(helper.next_event().at("event"), "ready");
    using namespace std::string_literals;
    helper.send(
        "{\"command\":\"nope\"}\0garbage\n{\"command\":\"stop\"}\0\n"
        "{\"command\":\"set_excluded_bundles\",\"bundle_ids\":[\"a.b\"]}\0\n{\"command\":\"stop\"}\n"s);
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0);
    const std::string refused =
        R"({"event":"warning","code":"command_failed","message":"the command line is not valid JSON"})";
    EXPECT_EQ(ending.lines, (std::vector<std::string>{refused, refused, refused, R"({"event":"stopped"})"}))
        << ending.log;
}

TEST_F(ProgramTest, EndOfInputStopsCleanly) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    Helper helper({"--output-dir", output_.string()});
    EXPECT_EQ(helper.next_event().at("event"), "ready");
    helper.send(R"({"command":"set_excluded_bundles","bundle_ids":["x.y"]})");  // last line without a line feed
    helper.close_stdin();
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0);
    ASSERT_FALSE(ending.lines.empty());
    EXPECT_EQ(ending.lines.back(), R"({"event":"stopped"})");
    // Audio is on and the list clears the gate, so the last segments may be reported first.
    for (std::size_t i = 0; i + 1 < ending.lines.size(); ++i) {
        const json event = json::parse(ending.lines[i]);
        EXPECT_EQ(event.at("event"), "artifact") << ending.lines[i];
        EXPECT_EQ(event.at("content_type"), "audio/mp4") << ending.lines[i];
    }
}

TEST_F(ProgramTest, ClosedEventReaderEndsTheHelper) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const WindowProcess window(100, 100, 200, 200, 0x808080, "vantorel-reader");
    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    // Captures first, so that the accessibility bus client is loaded and connected.
    ASSERT_TRUE(helper.await_snapshots());
    helper.close_stdout();
    helper.send("{\"command\":\"Stop\"}\n");
    const auto exit = helper.wait();
    ASSERT_FALSE(exit.exited) << exit.code;
    EXPECT_EQ(exit.signal, SIGPIPE);
}

// Tk, some Java toolkits and remote clients publish no `_NET_WM_PID`; the X server names the
// process of a local one, and its window is captured like any other.
TEST_F(ProgramTest, AWindowWithoutAProcessIdIsCapturedAsItsApplication) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const WindowProcess window(100, 100, 400, 300, 0x0000C0, "vantorel-no-pid", ProcessIdHint::Withheld);
    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    ASSERT_TRUE(helper.await_snapshots());
    helper.send("{\"command\":\"capture_screen\",\"request_id\":\"r\"}\n");
    const json still = helper.next_event();
    const json snapshot = helper.next_event();
    helper.send("{\"command\":\"stop\"}\n");
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0) << ending.log;

    EXPECT_EQ(still.at("kind"), "screen") << still.dump();
    ASSERT_EQ(snapshot.at("kind"), "accessibility") << snapshot.dump();
    std::ifstream file(snapshot.at("path").get<std::string>());
    const json contents = json::parse(file);
    EXPECT_EQ(contents.at("process_id"), window.pid());
    EXPECT_EQ(contents.at("bundle_identifier"), "vantorel-no-pid");
    EXPECT_EQ(contents.at("application_name"), "vantorel-no-pid");
}

// Captures until a snapshot of the process's tree comes (a window takes the focus and
// publishes its tree a moment after it is shown); none when the helper stops answering or the
// snapshot never comes.
std::optional<json> wait_for_snapshot(Helper& helper, pid_t pid) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto events = helper.capture_once("r" + std::to_string(attempt));
        EXPECT_TRUE(events) << "the helper did not answer a capture";
        if (!events) return std::nullopt;
        if (events->size() != 2) continue;
        EXPECT_EQ(events->at(0).at("kind"), "screen");
        std::ifstream file(events->at(1).at("path").get<std::string>());
        json contents = json::parse(file);
        if (contents.at("process_id") == pid && !contents["digest"]["visible_text"].empty()) return contents;
    }
    return std::nullopt;
}

const fs::path gtk_window_script =
    vantorel::test_support::source_dir() / "apps/VantorelCaptureShim/tests/gtk_window.py";

// Windows whose toolkit publishes an accessibility tree, in front with the desktop's
// accessibility on: every capture answers in time with a still and that window's snapshot.
TEST_F(ProgramTest, ToolkitWindowsWithAccessibilityTreesAreCaptured) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    ASSERT_TRUE(vantorel::test_support::switch_desktop_accessibility_on());
    for (const std::string toolkit : {"GTK", "Qt"}) {
        SCOPED_TRACE(toolkit);
        std::optional<vantorel::test_support::ChildProcess> gtk;
        std::optional<vantorel::test_support::AccessibilityTestWindow> qt;
        pid_t pid = 0;
        if (toolkit == "GTK") {
            gtk.emplace("/usr/bin/python3", std::vector<std::string>{gtk_window_script.string(), "Thursday notes"});
            ASSERT_EQ(gtk->read_line(std::chrono::seconds(30)), "ready");
            pid = gtk->pid();
        } else {
            qt.emplace("Thursday notes", "Orion launch checklist", "hunter2-secret");
            ASSERT_TRUE(qt->ready());
            pid = qt->pid();
        }
        Helper helper({"--output-dir", output_.string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");

        const std::optional<json> snapshot = wait_for_snapshot(helper, pid);
        ASSERT_TRUE(snapshot) << "no snapshot of the window";
        EXPECT_EQ(snapshot->at("window_title"), "Thursday notes");
        const std::string text = snapshot->dump();
        EXPECT_NE(text.find(toolkit == "GTK" ? "Meeting notes for Thursday" : "Quarterly planning notes"),
                  std::string::npos);
        EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
        helper.send("{\"command\":\"stop\"}\n");
        EXPECT_EQ(helper.finish().status, 0);
        for (const fs::path& file : output_files()) fs::remove(file);
    }
}

// An application that stops answering its accessibility peers (here: stopped outright) holds up
// neither the stills nor `stop`: each still goes out without its snapshot, and the log says so.
// A browser's still is dropped instead, since only its tree might tell a private window.
TEST_F(ProgramTest, AnApplicationThatNoLongerAnswersHoldsUpNoStill) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    struct Case {
        std::vector<std::string> window_arguments;
        bool still_kept;
        std::string still_log;
    };
    const std::vector<Case> cases = {
        {{"Stalled notes"}, true, ""},
        {{"Mozilla Firefox", "firefox-esr"},
         false,
         "capture-shim: still dropped reason=private_state_unknown count=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_arguments.front());
        std::vector<std::string> arguments{gtk_window_script.string()};
        arguments.insert(arguments.end(), c.window_arguments.begin(), c.window_arguments.end());
        vantorel::test_support::ChildProcess gtk("/usr/bin/python3", arguments);
        ASSERT_EQ(gtk.read_line(std::chrono::seconds(30)), "ready");
        Helper helper({"--output-dir", output_.string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");
        ASSERT_TRUE(wait_for_snapshot(helper, gtk.pid()));

        ASSERT_EQ(::kill(gtk.pid(), SIGSTOP), 0);
        for (const std::string request : {"stalled-1", "stalled-2"}) {
            const auto events = helper.capture_once(request);
            ASSERT_TRUE(events) << "the helper did not answer a capture";
            ASSERT_EQ(events->size(), c.still_kept ? 1u : 0u) << request;
            if (c.still_kept) {
                EXPECT_EQ(events->at(0).at("kind"), "screen");
                EXPECT_EQ(events->at(0).at("request_id"), request);
            }
        }
        helper.send("{\"command\":\"stop\"}\n");
        const auto ending = helper.finish(std::chrono::seconds(10));
        ::kill(gtk.pid(), SIGCONT);
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(ending.lines, std::vector<std::string>{R"({"event":"stopped"})"});
        EXPECT_NE(ending.log.find("capture-shim: accessibility snapshot dropped reason=timed_out count=1\n"),
                  std::string::npos)
            << ending.log;
        EXPECT_NE(ending.log.find(c.still_log), std::string::npos) << ending.log;
        for (const fs::path& file : output_files()) fs::remove(file);
    }
}

TEST_F(ProgramTest, CaptureScreenReportsStillThenSnapshot) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const WindowProcess pattern(100, 100, 400, 300, 0x00C000, "vantorel-pattern");
    // The menu-bar application's window, in front: the still must not show it.
    const WindowProcess own(700, 100, 300, 200, 0xFF0000, "dev.vantorel.app");

    Helper helper({"--output-dir", output_.string(), "--jpeg-quality", "0.9"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    ASSERT_TRUE(helper.await_snapshots());
    // Two commands in one write are handled one after the other.
    const auto events = helper.capture_in_one_write({"req-1", "req-2"});
    ASSERT_TRUE(events) << "the helper did not answer";
    ASSERT_EQ(events->size(), 4u) << json(*events).dump();
    const json& still = events->at(0);
    const json& snapshot = events->at(1);
    const json& second_still = events->at(2);
    const json& second_snapshot = events->at(3);
    EXPECT_EQ(second_still.at("kind"), "screen");
    EXPECT_EQ(second_still.at("request_id"), "req-2");
    EXPECT_EQ(second_snapshot.at("kind"), "accessibility");
    EXPECT_NE(second_still.at("path"), still.at("path"));
    helper.send("{\"command\":\"stop\"}\n");
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0) << ending.log;
    ASSERT_EQ(ending.lines.size(), 1u) << ending.log;

    ASSERT_EQ(still.at("event"), "artifact") << still.dump();
    EXPECT_EQ(still.at("kind"), "screen");
    EXPECT_EQ(still.at("content_type"), "image/jpeg");
    EXPECT_EQ(still.at("request_id"), "req-1");
    EXPECT_EQ(still.at("started_at_ms"), still.at("ended_at_ms"));
    ASSERT_EQ(snapshot.at("kind"), "accessibility") << snapshot.dump();
    EXPECT_EQ(snapshot.at("content_type"), "application/vnd.vantorel.ax+json");
    EXPECT_EQ(snapshot.at("request_id"), "req-1");
    EXPECT_EQ(snapshot.at("started_at_ms"), still.at("started_at_ms"));

    for (const json* event : {&still, &snapshot}) {
        const fs::path path = event->at("path").get<std::string>();
        EXPECT_EQ(path.parent_path(), output_);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
        EXPECT_EQ(event->at("byte_count").get<std::uint64_t>(), fs::file_size(path));
    }
    EXPECT_EQ(output_files().size(), 4u);  // no temporary file is left behind

    const DecodedJpeg image = decode(still.at("path").get<std::string>());
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 800);
    EXPECT_TRUE(near(image.at(300, 260), 0x00, 0xC0, 0x00)) << "the pattern window is in the still";
    EXPECT_TRUE(near(image.at(850, 210), 0, 0, 0)) << "the menu-bar application's window is blacked out";
}

// Windows behind the front window that no still may show: a private browser window (told by
// its title) and an excluded application's window are blacked out wherever they show.
TEST_F(ProgramTest, PrivateAndExcludedWindowsBehindTheFrontWindowAreMasked) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    vantorel::test_support::ChildProcess private_window(
        "/usr/bin/python3", {gtk_window_script.string(), "New Tab - Mozilla Firefox Private Browsing", "firefox-esr"});
    ASSERT_EQ(private_window.read_line(std::chrono::seconds(30)), "ready");
    const WindowProcess secret(700, 100, 300, 200, 0x00C000, "org.example.Secret");
    const WindowProcess front(100, 450, 200, 150, 0x0000C0, "vantorel-front");

    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    helper.send(R"({"command":"set_excluded_bundles","bundle_ids":["Org.Example.Secret"]})"
                "\n");
    const auto events = helper.capture_once("masked");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 2u);
    helper.send("{\"command\":\"stop\"}\n");
    EXPECT_EQ(helper.finish().status, 0);

    const DecodedJpeg image = decode(events->at(0).at("path").get<std::string>());
    ASSERT_EQ(image.width, 1280);
    EXPECT_TRUE(near(image.at(200, 520), 0x00, 0x00, 0xC0)) << "the front window shows";
    EXPECT_TRUE(near(image.at(850, 200), 0, 0, 0)) << "the excluded application's window is blacked out";
    EXPECT_TRUE(near(image.at(300, 200), 0, 0, 0)) << "the private window is blacked out";
}

// The screen at 1024x640 for as long as the object lives, as a user's change of resolution sets
// it: a mode of the test session's one output, added when missing.
class SmallerResolution {
public:
    SmallerResolution() {
        (void)std::system(
            "xrandr --newmode 1024x640 50 1024 1032 1040 1048 640 644 648 652 >/dev/null 2>&1; "
            "xrandr --addmode screen 1024x640 >/dev/null 2>&1");
        changed_ = std::system("xrandr -s 1024x640") == 0;
    }
    SmallerResolution(const SmallerResolution&) = delete;
    SmallerResolution& operator=(const SmallerResolution&) = delete;
    ~SmallerResolution() { EXPECT_EQ(std::system("xrandr -s 1280x800"), 0); }
    [[nodiscard]] bool changed() const { return changed_; }

private:
    bool changed_ = false;
};

// A change of resolution while the helper runs: the stills after it show the whole screen at
// its new size, and once it is back, at that size again.
TEST_F(ProgramTest, StillsFollowAChangeOfResolution) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const WindowProcess pattern(100, 100, 400, 300, 0x00C000, "vantorel-pattern");
    Helper helper({"--output-dir", output_.string(), "--no-audio"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    const auto still_size = [&](const std::string& request_id) -> std::pair<int, int> {
        const auto events = helper.capture_once(request_id);
        if (!events || events->empty() || events->front().value("kind", "") != "screen") {
            ADD_FAILURE() << (events ? json(*events).dump() : "the helper did not answer");
            return {};
        }
        const DecodedJpeg image = decode(events->front().at("path").get<std::string>());
        EXPECT_TRUE(near(image.at(300, 260), 0x00, 0xC0, 0x00)) << request_id << ": the pattern window is in the still";
        return {image.width, image.height};
    };
    {
        const SmallerResolution smaller;
        ASSERT_TRUE(smaller.changed());
        EXPECT_EQ(still_size("smaller"), std::make_pair(1024, 640));
    }
    EXPECT_EQ(still_size("restored"), std::make_pair(1280, 800));
    helper.send("{\"command\":\"stop\"}\n");
    EXPECT_EQ(helper.finish().status, 0);
}

}  // namespace
