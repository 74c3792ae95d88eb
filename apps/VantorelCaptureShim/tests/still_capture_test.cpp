// The still capture against the session's X server, with a scripted accessibility step: which
// files stay and which events leave for each way the foreground can change.
#include "vantorel/shim/still_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>

#include "vantorel/shim/artifact_file.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::shim {
namespace {

namespace fs = std::filesystem;

// Writes a snapshot file and answers the foreground checks from a script, in order.
class ScriptedStep final : public AccessibilityStep {
public:
    enum class Outcome { snapshot, late_snapshot, none, failure };

    ScriptedStep(Outcome outcome, std::deque<bool> checks) : outcome_(outcome), checks_(std::move(checks)) {}

    std::expected<std::variant<ForegroundSnapshot, NoStill>, ShimError> take_snapshot(std::int64_t captured_at_ms,
                                                                                      const fs::path& output_directory,
                                                                                      EventWriter&) override {
        captured_at_ms_ = captured_at_ms;
        if (outcome_ == Outcome::failure) return std::unexpected(ShimError::platform("snapshot write failed"));
        if (outcome_ == Outcome::none) return NoStill{drop_reason::private_window};
        std::optional<fs::path> file;
        if (outcome_ == Outcome::snapshot) {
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

    std::int64_t captured_at_ms_ = 0;

private:
    Outcome outcome_;
    std::deque<bool> checks_;
};

class StillCaptureTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs scripts/test-session";
        auto display = screen::DisplayConnection::open();
        ASSERT_TRUE(display.has_value()) << display.error().message;
        display_.emplace(std::move(*display));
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
        const StillConfiguration configuration{area, screen::PointerInStill::shown};
        const StillSource source{*display_, entries_};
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
         ScriptedStep::Outcome::none,
         {}},
        {"changed before the screenshot", ScriptedStep::Outcome::snapshot, {false}},
        {"changed during the screenshot", ScriptedStep::Outcome::snapshot, {true, false}},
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
    ScriptedStep step(ScriptedStep::Outcome::late_snapshot, {true, true});
    ASSERT_TRUE(capture(step).has_value());
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("kind"), "screen");
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(StillCaptureTest, FailuresLeaveNoFileOfTheCommand) {
    ScriptedStep failing(ScriptedStep::Outcome::failure, {});
    const auto failed_step = capture(failing);
    ASSERT_FALSE(failed_step.has_value());
    EXPECT_EQ(failed_step.error().description(), "snapshot write failed");

    // An area outside the screen makes the X server refuse the screenshot.
    ScriptedStep refused(ScriptedStep::Outcome::snapshot, {true});
    const auto failed_screenshot = capture(refused, {2000, 2000, 100, 100});
    ASSERT_FALSE(failed_screenshot.has_value());
    EXPECT_EQ(failed_screenshot.error().kind(), ShimErrorKind::platform);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(sent_events().empty());
}

TEST_F(StillCaptureTest, KeptStillComesFirstWithTheSnapshotsTime) {
    for (const double quality : {0.0, 1.0}) {
        options_.jpeg_quality = quality;
        ScriptedStep step(ScriptedStep::Outcome::snapshot, {true, true});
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

}  // namespace
}  // namespace vantorel::shim
