// The still capture against the session's X server, with a scripted accessibility step: which
// files stay and which events leave for each way the foreground can change.
#include "vantorel/shim/still_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "still_image.hpp"
#include "vantorel/shim_core/artifact_file.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::shim {
namespace {

namespace fs = std::filesystem;

// Writes a snapshot file and answers the foreground checks from a script, in order.
class ScriptedStep final : public AccessibilityStep {
public:
    enum class Outcome { Snapshot, LateSnapshot, Nothing, Failure };

    ScriptedStep(Outcome outcome, std::deque<bool> checks) : outcome_(outcome), checks_(std::move(checks)) {}

    std::expected<std::variant<ForegroundSnapshot, NoStill>, ShimError> take_snapshot(std::int64_t captured_at_ms,
                                                                                      const fs::path& output_directory,
                                                                                      EventWriter&) override {
        captured_at_ms_ = captured_at_ms;
        if (outcome_ == Outcome::Failure) return std::unexpected(ShimError::platform("snapshot write failed"));
        if (outcome_ == Outcome::Nothing) return NoStill{drop_reason::private_window};
        std::optional<fs::path> file;
        if (outcome_ == Outcome::Snapshot) {
            file = new_artifact_path(output_directory, "accessibility", "json");
            const std::string body = "{}";
            EXPECT_TRUE(write_artifact_file(*file, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));
        }
        return ForegroundSnapshot{file, [this] {
                                      EXPECT_FALSE(checks_.empty()) << "more foreground checks than scripted";
                                      if (checks_.empty()) return false;
                                      const bool current = checks_.front();
                                      checks_.pop_front();
                                      return current;
                                  }};
    }

    std::set<std::uint32_t> private_browser_windows(
        std::span<const shim_accessibility::BrowserWindow> windows) override {
        std::set<std::uint32_t> hidden;
        for (const auto& window : windows) {
            browser_windows_.push_back(window);
            if (hides_browser_window_(window)) hidden.insert(window.key.window_id);
        }
        return hidden;
    }

    std::int64_t captured_at_ms_ = 0;
    std::function<bool(const shim_accessibility::BrowserWindow&)> hides_browser_window_ = [](const auto&) {
        return false;
    };
    std::vector<shim_accessibility::BrowserWindow> browser_windows_;

private:
    Outcome outcome_;
    std::deque<bool> checks_;
};

class StillCaptureTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs scripts/test-session";
        auto display = screen::DisplayConnection::open(test_support::session_display());
        ASSERT_TRUE(display.has_value()) << display.error().message;
        display_.emplace(std::move(*display));
        camera_.emplace(*display_);
        options_.output_directory = temp_.path();
        ASSERT_EQ(pipe2(events_pipe_, O_CLOEXEC | O_NONBLOCK), 0);
        events_.emplace(events_pipe_[1]);
    }

    void TearDown() override {
        for (const int fd : events_pipe_) {
            if (fd >= 0) close(fd);
        }
    }

    std::expected<void, ShimError> capture(ScriptedStep& step, screen::Rect area = {0, 0, 1280, 800}) {
        const StillFilter filter{{1, area}, "dev.vantorel.app"};
        const StillConfiguration configuration{area, screen::PointerInStill::Shown};
        const StillSource source{*display_, entries_, *camera_};
        return capture_screen("req-7", {filter, configuration, options_, *events_, step, source, excluded_, drops_});
    }

    std::vector<nlohmann::json> sent_events() {
        std::string text;
        char buffer[4096];
        ssize_t count;
        while ((count = read(events_pipe_[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        std::vector<nlohmann::json> events;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            events.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        }
        return events;
    }

    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(options_.output_directory)) found.push_back(entry.path());
        return found;
    }

    std::optional<screen::DisplayConnection> display_;
    std::optional<screen::StillCamera> camera_;  // on `display_`
    screen::DesktopEntryIndex entries_;
    Options options_;
    ExcludedApplications excluded_;
    DropCounter drops_{"still", [](std::string_view) {}};
    int events_pipe_[2] = {-1, -1};
    std::optional<EventWriter> events_;
};

TEST_F(StillCaptureTest, ForegroundChangesLeaveNothing) {
    struct Case {
        const char* what;
        ScriptedStep::Outcome outcome;
        std::deque<bool> checks;
    };
    const std::vector<Case> cases = {
        {"no snapshot (no front application, private window, changed during the walk)",
         ScriptedStep::Outcome::Nothing,
         {}},
        {"changed before the screenshot", ScriptedStep::Outcome::Snapshot, {false}},
        {"changed during the screenshot", ScriptedStep::Outcome::Snapshot, {true, false}},
    };
    for (const Case& c : cases) {
        ScriptedStep step(c.outcome, c.checks);
        EXPECT_TRUE(capture(step).has_value()) << c.what;
        EXPECT_TRUE(files().empty()) << c.what;
        EXPECT_TRUE(sent_events().empty()) << c.what;
    }
    EXPECT_EQ(drops_.count_of(drop_reason::private_window), 1u);
    EXPECT_EQ(drops_.count_of(drop_reason::foreground_changed), 2u);
}

// A snapshot that did not come in time holds no still back: the still goes out alone.
TEST_F(StillCaptureTest, StillWithoutItsSnapshotIsKept) {
    ScriptedStep step(ScriptedStep::Outcome::LateSnapshot, {true, true});
    ASSERT_TRUE(capture(step).has_value());
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("kind"), "screen");
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(StillCaptureTest, FailuresLeaveNoFileOfTheCommand) {
    ScriptedStep failing(ScriptedStep::Outcome::Failure, {});
    const auto failed_step = capture(failing);
    ASSERT_FALSE(failed_step.has_value());
    EXPECT_EQ(failed_step.error().description(), "snapshot write failed");

    // An area outside the screen makes the X server refuse the screenshot.
    ScriptedStep refused(ScriptedStep::Outcome::Snapshot, {true});
    const auto failed_screenshot = capture(refused, {2000, 2000, 100, 100});
    ASSERT_FALSE(failed_screenshot.has_value());
    EXPECT_EQ(failed_screenshot.error().kind(), ShimErrorKind::Platform);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(sent_events().empty());
}

TEST_F(StillCaptureTest, KeptStillComesFirstWithTheSnapshotsTime) {
    for (const double quality : {0.0, 1.0}) {
        options_.jpeg_quality = quality;
        ScriptedStep step(ScriptedStep::Outcome::Snapshot, {true, true});
        ASSERT_TRUE(capture(step).has_value()) << quality;
        const auto events = sent_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].at("kind"), "screen");
        EXPECT_EQ(events[1].at("kind"), "accessibility");
        for (const auto& event : events) {
            EXPECT_EQ(event.at("request_id"), "req-7");
            EXPECT_EQ(event.at("started_at_ms"), step.captured_at_ms_);
            EXPECT_EQ(event.at("ended_at_ms"), step.captured_at_ms_);
            const fs::path path = event.at("path").get<std::string>();
            struct stat status {};
            ASSERT_EQ(lstat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(event.at("byte_count").get<std::uint64_t>(), static_cast<std::uint64_t>(status.st_size));
        }
        for (const fs::path& file : files()) fs::remove(file);
    }
}

// Browser windows go to the step with their process, identifier, title and client area,
// unless their title already hides them; the ones it names are blacked out.
TEST_F(StillCaptureTest, BrowserWindowsTheStepNamesAreBlackedOut) {
    const test_support::WindowProcess named(700, 100, 300, 200, 0x00C000, "chromium");
    const test_support::WindowProcess other(100, 450, 200, 150, 0x0000C0, "chromium");
    const test_support::WindowProcess editor(100, 100, 200, 150, 0xC00000, "vantorel-editor");
    ScriptedStep step(ScriptedStep::Outcome::Snapshot, {true, true});
    step.hides_browser_window_ = [&](const auto& window) { return window.key.process_id == named.pid(); };
    ASSERT_TRUE(capture(step).has_value());

    std::map<pid_t, shim_accessibility::BrowserWindow> seen;
    for (const auto& window : step.browser_windows_) seen.emplace(window.key.process_id, window);
    ASSERT_EQ(step.browser_windows_.size(), 2u);
    ASSERT_TRUE(seen.contains(named.pid()) && seen.contains(other.pid()));
    const auto& window = seen.at(named.pid());
    EXPECT_EQ(window.bundle_identifier, "chromium");
    EXPECT_EQ(window.key.title, "chromium");
    // Inside the window manager's frame, which the window was placed by.
    EXPECT_EQ(window.client_bounds.width, 300);
    EXPECT_EQ(window.client_bounds.height, 200);
    EXPECT_GE(window.client_bounds.x, 700);
    EXPECT_GE(window.client_bounds.y, 100);

    const auto events = sent_events();
    ASSERT_FALSE(events.empty());
    const testing::DecodedJpeg image = testing::decode(events[0].at("path").get<std::string>());
    ASSERT_EQ(image.width, 1280);
    EXPECT_TRUE(testing::near(image.at(850, 200), 0, 0, 0)) << "the window the step named is blacked out";
    EXPECT_TRUE(testing::near(image.at(200, 520), 0x00, 0x00, 0xC0)) << "the other browser window shows";
    EXPECT_TRUE(testing::near(image.at(200, 175), 0xC0, 0x00, 0x00)) << "the editor shows";
}

}  // namespace
}  // namespace vantorel::shim
