// The application as a screen-reader user meets it: the real program and daemon on the
// session's AT-SPI bus, with a tray on the desktop. The tray icon and its menu's rows are in
// the tree and work; every control of the overlay a user reaches has its name, its place on the
// screen and an action that does what a click does; and the control that tabbing reaches is
// drawn with the keyboard focus; every settings page is walked by the keyboard alone.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "accessible_controls.hpp"
#include "application_session.hpp"
#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/read_moment_fixture.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/small_disk.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/tone_fixture.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;
using test_support::FakeLlmServer;

// Xvfb's screen in the test session.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// A system tray along the top of the screen, as a panel holds one; gone with the object.
class Tray {
public:
    Tray()
        : pid_(spawn({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                      "--height", "24", "--transparent", "false", "--tint", "0xdddddd", "--SetDockType", "true"})) {}
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray() {
        ::kill(pid_, SIGTERM);
        waitExit(pid_, std::chrono::seconds(5));
    }

private:
    pid_t pid_;
};

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The daemon's recording state, for a failure's message.
std::string recordingStateOf(const std::string& socket) {
    const auto status = UnixSocketDaemonClient(socket).status();
    return status ? std::string(recall_client::rawValue(status->recordingState)) : "unknown";
}

bool onScreen(const AccessibleControl& control) {
    return control.hasExtents() && control.x >= 0 && control.y >= 0 && control.x + control.width <= kScreenWidth &&
           control.y + control.height <= kScreenHeight;
}

// Roles a user works; each of them needs a press.
bool isPressable(const std::string& role) {
    return role == "push button" || role == "menu item" || role == "toggle button" || role == "check box" ||
           role == "combo box";
}

// The first action `control` lists more than once, if any: a reader would offer it twice.
std::optional<std::string> actionListedTwice(const AccessibleControl& control) {
    std::set<std::string> listed;
    for (const auto& action : control.actions) {
        if (!listed.insert(action).second) return action;
    }
    return std::nullopt;
}

// What a screen reader needs of everything showing: a place on the screen, for a control a press,
// and each action listed once. Returns the ones that lack any, one per line.
std::string lacking(AccessibleControls& controls) {
    std::string missing;
    for (const auto& control : controls.showing()) {
        const bool placed = onScreen(control) || control.role == "application";
        const bool pressable = !isPressable(control.role) || control.can("Press");
        const auto twice = actionListedTwice(control);
        if (!placed || !pressable || twice) {
            missing += control.role + " \"" + control.name + "\"" + (placed ? "" : " has no place on the screen") +
                       (pressable ? "" : " has no press") + (twice ? " lists " + *twice + " twice" : "") + "\n";
        }
    }
    return missing;
}

// Whether the tray icon's description, which a reader says after its name, begins with `text`.
bool trayIconSays(AccessibleControls& controls, const std::string& text) {
    const auto icon = controls.find("Vantorel", "push button");
    return icon && icon->description.starts_with(text);
}

// One run of the program for a returning user, its files below `root`; `start` waits until it
// records.
struct Session {
    test_support::TempDir root;
    std::string socket = (root.path() / "run/v.sock").string();
    fs::path log = root.path() / "logs/vantorel.log";
    pid_t application = -1;

    void start() {
        useApplicationHome(root.path());
        application = spawn({(vantorel::test_support::binary_dir() / "bin/Vantorel").string()});
        ASSERT_TRUE(eventually([&] { return isRecording(socket); }, std::chrono::seconds(60))) << fileText(log);
    }
    // The hot key, until the overlay's query bar is in the tree.
    void openOverlay(AccessibleControls& controls) const {
        output("xdotool key ctrl+shift+space");
        ASSERT_TRUE(eventually([&] { return overlayShows() == 1; }, kOverlayOpening)) << fileText(log);
        ASSERT_TRUE(eventually([&] { return controls.find("Open chat").has_value(); }, std::chrono::seconds(10)));
    }
    [[nodiscard]] std::size_t overlayShows() const {
        return occurrences(fileText(log), "paused=true reason=\"overlay\"");
    }
    [[nodiscard]] std::size_t overlayHides() const {
        return occurrences(fileText(log), "paused=false reason=\"overlay\"");
    }
};

TEST(AccessibleControls, TheTrayIconAndItsMenuRowsAreInTheTreeAndDoWhatAClickDoes) {
    const Tray tray;
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);

    std::optional<AccessibleControl> icon;
    ASSERT_TRUE(eventually([&] { return (icon = controls.find("Vantorel", "push button")).has_value(); },
                           std::chrono::seconds(20)))
        << "no tray icon in the tree\n"
        << controls.describe();
    EXPECT_TRUE(onScreen(*icon)) << controls.describe();
    EXPECT_TRUE(icon->can("Press") && icon->can("ShowMenu")) << controls.describe();

    // The icon's press is its click: the overlay opens.
    ASSERT_TRUE(controls.act("Vantorel", "Press"));
    ASSERT_TRUE(eventually([&] { return session.overlayShows() == 1; }, kOverlayOpening)) << fileText(session.log);
    ASSERT_TRUE(eventually([&] { return controls.act("Close Vantorel"); }, std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_TRUE(eventually([&] { return session.overlayHides() >= 1; }, std::chrono::seconds(20)));

    // The menu's rows, each with its place and its press, in the menu's order.
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.find("Delete Last Hour", "menu item").has_value(); },
                           std::chrono::seconds(10)))
        << "the open menu is not in the tree\n"
        << controls.describe();
    screenshot("accessible-tray-menu.png");
    // The capture row follows the state the status shows: the application has started a session,
    // so the row offers to pause it, whether the session has taken its first still or waits for it.
    ASSERT_TRUE(
        eventually([&] { return controls.find("Pause Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << "state " << recordingStateOf(session.socket) << "\n"
        << controls.describe();
    std::vector<std::string> rows;
    for (const auto& control : controls.showing()) {
        if (control.role != "menu item") continue;
        rows.push_back(control.name);
        EXPECT_TRUE(onScreen(control) && control.can("Press")) << control.name << "\n" << controls.describe();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Open Vantorel", "Settings…", "Pause Capture", "Delete Last Hour",
                                              "Quit Vantorel"}));

    ASSERT_TRUE(controls.act("Pause Capture"));
    EXPECT_TRUE(eventually([&] { return !isRecording(session.socket); }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually([&] { return !controls.find("Delete Last Hour").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.act("Resume Capture"); }, std::chrono::seconds(10)))
        << controls.describe();
    EXPECT_TRUE(eventually([&] { return isRecording(session.socket); }, std::chrono::seconds(30)));
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.act("Open Vantorel"); }, std::chrono::seconds(10)))
        << controls.describe();
    EXPECT_TRUE(eventually([&] { return session.overlayShows() == 2; }, kOverlayOpening)) << fileText(session.log);

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// With a capture helper that cannot start, a tray user hears and reads why nothing records rather
// than that it is paused: the icon's description (its tooltip) and the menu's first row give the
// daemon's reason, the row to resume is there, and a resume that fails again says so too.
TEST(AccessibleControls, TheTraySaysWhyNothingRecordsWhenTheHelperCannotStart) {
    const Tray tray;
    Session session;
    const auto helper = test_support::write_fake_capture_helper(session.root.path(), test_support::kFailingFakeHelper);
    const test_support::ScopedEnvironment failing{{"VANTOREL_CAPTURE_SHIM", helper.c_str()}};
    useApplicationHome(session.root.path());
    session.application = spawn({(vantorel::test_support::binary_dir() / "bin/Vantorel").string()});
    const ApplicationGuard guard{session.application};
    const std::string cause = "capture startup failed [startup]: helper never became ready";
    const std::string why = "recording could not start: " + cause;
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = UnixSocketDaemonClient(session.socket).status();
            return status && status->lastError == why;
        },
        std::chrono::seconds(60)))
        << fileText(session.log);

    AccessibleControls controls(session.application);
    ASSERT_TRUE(eventually([&] { return trayIconSays(controls, "Vantorel is not recording: " + why + " · press "); },
                           std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Resume Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    std::vector<std::string> rows;
    for (const auto& control : controls.showing()) {
        if (control.role == "menu item") rows.push_back(control.name);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Recording could not start: " + cause) << controls.describe();
    screenshot("accessible-tray-menu-failed.png");

    ASSERT_TRUE(controls.act("Resume Capture"));
    EXPECT_TRUE(eventually(
        [&] { return trayIconSays(controls, "Vantorel is not recording: capture could not resume: " + cause); },
        std::chrono::seconds(30)))
        << controls.describe() << fileText(session.log);

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// A session the daemon pauses for lack of disk space (a small disk of the test's own, filled)
// records nothing: the tray says so and why, and still offers to pause the session, which then
// reads as paused.
TEST(AccessibleControls, TheTraySaysAFullDiskKeepsTheSessionFromRecording) {
    const Tray tray;
    Session session;
    const test_support::SmallDisk disk(session.root.path() / "disk", 160ull * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    useApplicationHome(session.root.path());
    const test_support::ScopedEnvironment onTheDisk{{"VANTOREL_DATA_DIR", (session.root.path() / "disk/data").c_str()},
                                                    {"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"}};
    session.application = spawn({(vantorel::test_support::binary_dir() / "bin/Vantorel").string()});
    const ApplicationGuard guard{session.application};
    ASSERT_TRUE(eventually([&] { return isRecording(session.socket); }, std::chrono::seconds(60)))
        << fileText(session.log);
    ASSERT_TRUE(disk.fill_leaving(16ull * 1024 * 1024));
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = UnixSocketDaemonClient(session.socket).status();
            return status && status->lastError && status->lastError->starts_with("recording paused: ");
        },
        std::chrono::seconds(30)))
        << recordingStateOf(session.socket);

    AccessibleControls controls(session.application);
    ASSERT_TRUE(eventually([&] { return trayIconSays(controls, "Vantorel is not recording: recording paused: "); },
                           std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Pause Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    const auto rows = controls.showing();
    const auto problem = std::find_if(rows.begin(), rows.end(), [](const auto& control) {
        return control.role == "menu item" && control.name.starts_with("Recording paused: ");
    });
    EXPECT_NE(problem, rows.end()) << controls.describe();
    screenshot("accessible-tray-menu-disk-full.png");

    ASSERT_TRUE(controls.act("Pause Capture"));
    EXPECT_TRUE(eventually([&] { return !isRecording(session.socket); }, std::chrono::seconds(20)));
    EXPECT_TRUE(
        eventually([&] { return trayIconSays(controls, "Vantorel is paused · press "); }, std::chrono::seconds(20)))
        << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// One step of a screen-reader user through the overlay: an action on a control, and the control
// that shows (or goes), or what else holds, once it has done its work.
struct Step {
    std::string control;
    std::string action;
    std::string shows;
    std::string hides;
    std::function<bool()> holds;
};

// The daemon the application starts asks the fake endpoint, for this test only.
struct ModelEnvironment {
    explicit ModelEnvironment(const FakeLlmServer& endpoint) {
        ::setenv("VANTOREL_LLM_PROVIDER", "openai_compatible", 1);
        ::setenv("VANTOREL_LLM_BASE_URL", (endpoint.base_url() + "/v1").c_str(), 1);
        ::setenv("VANTOREL_LLM_CHAT_MODEL", "test-model", 1);
    }
    ModelEnvironment(const ModelEnvironment&) = delete;
    ModelEnvironment& operator=(const ModelEnvironment&) = delete;
    ~ModelEnvironment() {
        for (const char* name : {"VANTOREL_LLM_PROVIDER", "VANTOREL_LLM_BASE_URL", "VANTOREL_LLM_CHAT_MODEL"}) {
            ::unsetenv(name);
        }
    }
};

TEST(AccessibleControls, EveryOverlayControlHasANameAPlaceAndAnActionThatWorks) {
    Session session;
    const auto at_ms = nowMs() - 60'000;
    {
        auto vault = test_support::open_keyring_vault(session.root.path() / "data");
        // An older look at the same office, so a search finds two frames.
        test_support::seed_read_moment(*vault, "Tokyo office floor plan", at_ms - 3'600'000);
        const auto id = test_support::seed_read_moment(*vault, "Invoice total for Tokyo office", at_ms);
        const auto moment = vault->moments().by_id(id);
        ASSERT_TRUE(moment && *moment);
        auto segment = vault->audio_queue().insert_segment((*moment)->session_id, store::AudioTrack::System,
                                                           at_ms - 20'000, at_ms + 20'000, "audio/mp4",
                                                           test_support::tone_segment(session.root.path(), 40));
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE(vault->audio_queue().complete(*segment, "the ledger review starts now", "test", at_ms - 20'000));
    }
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions",
                   FakeLlmServer::openai_stream({"FINAL\n", "The Tokyo invoice ", "was open this morning."}));
    const ModelEnvironment modelEnvironment(endpoint);
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);

    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));

    const std::vector<Step> steps{
        // The summary history reads as a text.
        {"", "", "Summary history", ""},
        // The timeline's decrease goes back to the recorded moment, whose caption and details
        // button come with it.
        {"Timeline", "Decrease", "Show captured context", ""},
        {"Play audio from this moment", "Press", "Pause audio", ""},
        {"Pause audio", "Press", "Play audio from this moment", ""},
        {"Show captured context", "Press", "On Screen", ""},
        {"On Screen", "Press", "Copy", ""},
        {"Back", "Press", "Heard", "Copy"},
        {"Close", "Press", "", "Heard"},
        // A query typed into the bar can be cleared.
        // A search typed and read back through the bus alone.
        {"Search your day — Tab to ask", "SetFocus", "", ""},
        {"insert:Tokyo", "", "Clear", ""},
        {"key:Return", "", "Search results", ""},
        {"frame:unselected", "Press", "", ""},
        {"Clear", "Press", "", "Clear"},
        // A question in the chat: its answer's text and the context meter have their places.
        {"Open chat", "Press", "Close chat", ""},
        {"Message", "SetFocus", "", ""},
        {"type:Where was the invoice?", "", "", ""},
        {"Send", "Press", "The Tokyo invoice was open this morning.", ""},
        {"", "", "Context window", ""},
        // The conversation's row holds its delete button.
        {"Delete conversation", "Press", "", "Delete conversation"},
        {"Close chat", "Press", "", "Close chat"},
        // The settings: a switch's toggle reaches the daemon, a menu's press opens its list.
        {"Settings", "Press", "Close settings", ""},
        {"Record audio", "Toggle", "", "",
         [&] {
             const auto settings = UnixSocketDaemonClient(session.socket).settings();
             return settings && !settings->recordAudio;
         }},
        {"Interface language", "Press", "English", ""},
        {"Interface language", "Press", "", "English"},
        {"Close settings", "Press", "", "Close settings"},
        {"Close Vantorel", "Press", "", "Open chat"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.control + " " + step.action);
        if (step.control.starts_with("type:")) {
            output("xdotool type --delay 40 '" + step.control.substr(5) + "'");
        } else if (step.control.starts_with("insert:")) {
            const std::string field = "Search your day — Tab to ask";
            const std::string typed = step.control.substr(7);
            ASSERT_TRUE(controls.insertText(field, "text", typed)) << controls.describe();
            std::optional<std::string> text;
            EXPECT_TRUE(
                eventually([&] { return (text = controls.textOf(field, "text")) == typed; }, std::chrono::seconds(10)))
                << (text ? *text : "no text interface");
        } else if (step.control.starts_with("key:")) {
            output("xdotool key " + step.control.substr(4));
        } else if (step.control == "frame:unselected") {
            // The search's frames: a press on the one not shown goes to it, as a tap does.
            std::vector<AccessibleControl> frames;
            ASSERT_TRUE(eventually(
                [&] {
                    frames.clear();
                    for (const auto& control : controls.showing()) {
                        if (control.role == "list item" && onScreen(control)) frames.push_back(control);
                    }
                    return frames.size() == 2;
                },
                std::chrono::seconds(30)))
                << controls.describe();
            const auto other =
                std::ranges::find_if(frames, [](const AccessibleControl& frame) { return !frame.selected; });
            ASSERT_NE(other, frames.end()) << controls.describe();
            ASSERT_TRUE(other->can("Press")) << controls.describe();
            ASSERT_TRUE(controls.act(other->name));
            EXPECT_TRUE(eventually(
                [&] {
                    const auto now = controls.find(other->name, "list item");
                    return now && now->selected;
                },
                std::chrono::seconds(20)))
                << controls.describe();
        } else if (!step.control.empty()) {
            // Panels slide in; a control is placed once they are still. A row can share its
            // control's name; the control is the one with the action.
            ASSERT_TRUE(eventually(
                [&] {
                    const auto shown = controls.showing();
                    return std::ranges::any_of(shown, [&](const AccessibleControl& control) {
                        return control.name == step.control && control.can(step.action) && onScreen(control);
                    });
                },
                std::chrono::seconds(20)))
                << "no \"" << step.control << "\" with the action " << step.action << " in its place\n"
                << controls.describe();
            // What just showed (a spinner beside a switch) is placed at the window's next layout:
            // only what stays without a place or a press fails.
            std::string lacks;
            EXPECT_TRUE(eventually([&] { return (lacks = lacking(controls)).empty(); }, std::chrono::seconds(5)))
                << lacks;
            ASSERT_TRUE(controls.act(step.control, step.action));
        }
        if (!step.shows.empty()) {
            ASSERT_TRUE(eventually(
                [&] {
                    const auto shown = controls.find(step.shows);
                    return shown && onScreen(*shown);
                },
                std::chrono::seconds(30)))
                << "\"" << step.shows << "\" did not show in its place\n"
                << controls.describe();
        }
        if (step.holds) {
            EXPECT_TRUE(eventually(step.holds, std::chrono::seconds(20)));
        }
        if (!step.hides.empty()) {
            ASSERT_TRUE(eventually([&] { return !controls.find(step.hides).has_value(); }, std::chrono::seconds(20)))
                << "\"" << step.hides << "\" is still there\n"
                << controls.describe();
        }
    }
    screenshot("accessible-overlay-closed.png");
    EXPECT_TRUE(eventually([&] { return session.overlayHides() >= 1; }, std::chrono::seconds(20)));

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

TEST(AccessibleControls, TheApiKeyFieldHasItsNameAndGivesNoCharacterOfTheTypedKey) {
    Session session;
    FakeLlmServer endpoint;
    const ModelEnvironment modelEnvironment(endpoint);
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    ASSERT_TRUE(controls.act("Settings"));
    ASSERT_TRUE(eventually([&] { return controls.act("AI Models"); }, std::chrono::seconds(20))) << controls.describe();
    ASSERT_TRUE(eventually([&] { return controls.act("OpenAI compatible"); }, std::chrono::seconds(20)))
        << controls.describe();

    // Found by its name among the password fields, in its place, and reachable for typing.
    std::optional<AccessibleControl> field;
    ASSERT_TRUE(eventually(
        [&] {
            field = controls.find("API key", "password text");
            return field && onScreen(*field);
        },
        std::chrono::seconds(20)))
        << controls.describe();
    EXPECT_TRUE(controls.standsWhereItsParentListsIt("API key", "password text"));
    ASSERT_TRUE(controls.act("API key", "SetFocus"));
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = controls.find("API key", "password text");
            return now && now->focused;
        },
        std::chrono::seconds(10)));
    const std::string key = "sekret";
    output("xdotool type --delay 40 '" + key + "'");
    screenshot("accessible-api-key.png");

    // Six characters arrive, and the bus gives a mask for each, no letter of the key.
    std::optional<std::string> text;
    ASSERT_TRUE(eventually(
        [&] {
            text = controls.textOf("API key", "password text");
            return text && g_utf8_strlen(text->c_str(), -1) == glong(key.size());
        },
        std::chrono::seconds(10)))
        << (text ? *text : "no text interface");
    EXPECT_EQ(text->find_first_of(key), std::string::npos) << *text;

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// The screen's pixels around a control: the control and a margin of `kRingBand` about it, as
// 8-bit RGB rows.
constexpr int kRingBand = 5;

std::string pixelsAround(const AccessibleControl& control, const fs::path& folder) {
    const auto file = folder / "around.rgb";
    output("import -window root -crop " + std::to_string(control.width + 2 * kRingBand) + "x" +
           std::to_string(control.height + 2 * kRingBand) + "+" + std::to_string(control.x - kRingBand) + "+" +
           std::to_string(control.y - kRingBand) + " +repage -depth 8 rgb:" + file.string());
    auto pixels = fileText(file);
    fs::remove(file);
    return pixels;
}

// Pixels of the margin (outside the control itself) that differ clearly between two looks.
int marginChanges(const AccessibleControl& control, const std::string& before, const std::string& after) {
    const int width = control.width + 2 * kRingBand;
    const int height = control.height + 2 * kRingBand;
    if (before.size() != std::size_t(width) * height * 3 || after.size() != before.size()) return -1;
    int changed = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= kRingBand && x < width - kRingBand && y >= kRingBand && y < height - kRingBand;
            if (inside) continue;
            const auto at = (std::size_t(y) * width + x) * 3;
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(int(std::uint8_t(before[at + channel])) - int(std::uint8_t(after[at + channel]))) > 40) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

TEST(AccessibleControls, EachControlTabbingReachesIsDrawnWithTheKeyboardFocus) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    // A click on an empty part of the screen takes the keyboard from the query bar, whose Tab
    // turns it to asking; from the screen, Shift+Tab goes back from the bottom row, up the screen.
    output("xdotool mousemove 1000 300 click 1");

    const auto focused = [&]() -> std::optional<AccessibleControl> {
        for (const auto& control : controls.showing()) {
            if (control.focused && isPressable(control.role)) return control;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return !focused().has_value(); }, std::chrono::seconds(10))) << controls.describe();
    // How each control looks without the focus.
    std::map<std::string, std::pair<AccessibleControl, std::string>> unfocused;
    for (const auto& control : controls.showing()) {
        if (isPressable(control.role) && onScreen(control)) {
            unfocused.emplace(control.name, std::pair{control, pixelsAround(control, session.root.path())});
        }
    }

    std::vector<std::string> reached;
    for (int tab = 0; tab < 5; ++tab) {
        output("xdotool key shift+Tab");
        std::optional<AccessibleControl> now;
        ASSERT_TRUE(eventually(
            [&] {
                now = focused();
                return now && (reached.empty() || now->name != reached.back());
            },
            std::chrono::seconds(10)))
            << "Shift+Tab reached no further control\n"
            << controls.describe();
        reached.push_back(now->name);
        const auto before = unfocused.find(now->name);
        ASSERT_NE(before, unfocused.end()) << "\"" << now->name << "\" was not on the screen before Tab reached it";
        const auto& [control, look] = before->second;
        EXPECT_TRUE(
            eventually([&] { return marginChanges(control, look, pixelsAround(control, session.root.path())) > 20; },
                       std::chrono::seconds(10)))
            << "no focus was drawn around \"" << now->name << "\"";
        if (tab == 0) screenshot("accessible-focus-first.png");
    }
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()).size(), reached.size())
        << "Shift+Tab came back to a control it had reached";

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

TEST(AccessibleControls, AnOpenPanelKeepsTabAndTheFocusInsideItself) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    const std::string searchField = "Search your day — Tab to ask";
    ASSERT_TRUE(controls.find(searchField).has_value()) << controls.describe();

    const auto focusedControl = [&]() -> std::optional<AccessibleControl> {
        for (const auto& control : controls.showing()) {
            if (control.focused && control.role != "application" && control.role != "frame") return control;
        }
        return std::nullopt;
    };
    // The recall screen's controls, which a panel over it hides from Tab.
    std::set<std::string> behind;
    for (const auto& control : controls.showing()) {
        if (isPressable(control.role)) behind.insert(control.name);
    }
    // Tabs `count` times; every control reached must be the panel's, and it must move on.
    const auto tabsStayInside = [&](int count) {
        std::string last = focusedControl() ? focusedControl()->name : "";
        for (int tab = 0; tab < count; ++tab) {
            output("xdotool key Tab");
            std::optional<AccessibleControl> now;
            ASSERT_TRUE(eventually(
                [&] {
                    now = focusedControl();
                    return now && now->name != last;
                },
                std::chrono::seconds(10)))
                << "Tab " << tab << " reached no further control\n"
                << controls.describe();
            EXPECT_FALSE(behind.contains(now->name)) << "Tab reached \"" << now->name << "\" behind the panel";
            last = now->name;
        }
    };

    // The settings take the keyboard as they open, and again from a click on the card.
    ASSERT_TRUE(controls.act("Settings"));
    std::optional<AccessibleControl> close;
    ASSERT_TRUE(eventually(
        [&] {
            close = controls.find("Close settings");
            return close && onScreen(*close);
        },
        std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(12));
    // Nor can a screen reader take the keyboard to the query bar behind the card.
    EXPECT_FALSE(controls.act(searchField, "SetFocus")) << "a screen reader reached the query field behind the card";
    // Beside the close button, on the card's title row.
    output("xdotool mousemove " + std::to_string(close->x - 80) + " " + std::to_string(close->y + close->height / 2) +
           " click 1");
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(4));
    screenshot("accessible-settings-tab.png");
    ASSERT_TRUE(controls.act("Close settings"));
    ASSERT_TRUE(eventually([&] { return !controls.find("Close settings").has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually([&] { return controls.find(searchField).has_value(); }, std::chrono::seconds(10)))
        << "Tab switched the query bar to asking";

    // The chat's message field hands Tab on instead of typing it.
    ASSERT_TRUE(controls.act("Open chat"));
    ASSERT_TRUE(eventually([&] { return controls.act("Message", "SetFocus"); }, std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(
        eventually([&] { return focusedControl() && focusedControl()->name == "Message"; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(6));
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return controls.find(searchField).has_value(); }, std::chrono::seconds(10)))
        << "Tab switched the query bar to asking";

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// What a reader is told of one control: its role, whether it works, and for a page tab whether
// it is the page shown.
struct Reading {
    std::string name;
    std::string role;
    bool enabled = true;
    bool selected = false;
};

// Waits until every control of `expected` shows and reads as it says; the ones that do not, with
// what they read, otherwise.
std::string misread(AccessibleControls& controls, const std::vector<Reading>& expected) {
    std::string wrong;
    eventually(
        [&] {
            wrong.clear();
            const auto shown = controls.showing();
            for (const auto& want : expected) {
                const auto found = std::ranges::find_if(shown, [&](const AccessibleControl& control) {
                    return control.name == want.name && !control.actions.empty();
                });
                if (found == shown.end()) {
                    wrong += "\"" + want.name + "\" does not show\n";
                } else if (found->role != want.role || found->enabled != want.enabled ||
                           found->selected != want.selected) {
                    wrong += "\"" + want.name + "\" reads as " + found->role + (found->enabled ? "" : ", disabled") +
                             (found->selected ? ", selected" : "") + "\n";
                }
            }
            return wrong.empty();
        },
        std::chrono::seconds(20));
    return wrong;
}

// A reader hears each control as what it is: the settings' sidebar rows and the assistant's
// sources are page tabs, the one shown selected, and a button or a menu that does nothing for now
// (no address typed, nothing to download, no message to send, a choice not yet taken) says it is
// not enabled.
TEST(AccessibleControls, EachControlReadsItsRoleAndWhetherItWorks) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));

    EXPECT_EQ(
        misread(controls,
                {{"Settings", "push button"}, {"Open chat", "push button"}, {"Search your day — Tab to ask", "text"}}),
        "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Settings"));
    EXPECT_EQ(misread(controls, {{"General", "page tab", true, true},
                                 {"AI Models", "page tab"},
                                 {"Advanced", "page tab"},
                                 {"Diagnostics", "page tab"},
                                 {"Close settings", "push button"},
                                 {"Exclude", "push button", false},
                                 {"Summary language", "combo box"}}),
              "")
        << controls.describe();
    screenshot("accessible-roles-general.png");
    // A menu whose choice the daemon has not yet taken is off until it has: with the daemon
    // stopped, the choice stays unanswered.
    const auto daemon = probeSocket(session.socket).peerPid;
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(controls.act("Summary language", "SetFocus"));
    ::kill(*daemon, SIGSTOP);
    output("xdotool key space");
    EXPECT_TRUE(
        eventually([&] { return controls.find("Follow system", "list item").has_value(); }, std::chrono::seconds(10)))
        << "the menu did not open\n"
        << controls.describe();
    output("xdotool key Down Return");
    const std::string whileStopped = misread(controls, {{"Summary language", "combo box", false}});
    ::kill(*daemon, SIGCONT);
    EXPECT_EQ(whileStopped, "") << controls.describe();
    EXPECT_EQ(misread(controls, {{"Summary language", "combo box"}}), "") << controls.describe();
    ASSERT_TRUE(controls.act("AI Models"));
    EXPECT_EQ(misread(controls, {{"General", "page tab"},
                                 {"AI Models", "page tab", true, true},
                                 {"Vantorel Local (MLX)", "page tab"},
                                 {"Ollama", "page tab", true, true},
                                 {"OpenAI compatible", "page tab"},
                                 {"Nothing to Download", "push button", false}}),
              "")
        << controls.describe();
    ASSERT_TRUE(controls.act("OpenAI compatible"));
    EXPECT_EQ(misread(controls, {{"Ollama", "page tab"}, {"OpenAI compatible", "page tab", true, true}}), "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Close settings"));
    ASSERT_TRUE(eventually([&] { return !controls.find("Close settings").has_value(); }, std::chrono::seconds(20)));

    ASSERT_TRUE(controls.act("Open chat"));
    EXPECT_EQ(misread(controls, {{"Close chat", "push button"}, {"Send", "push button", false}}), "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Message", "SetFocus"));
    output("xdotool type --delay 40 'Where was I?'");
    EXPECT_EQ(misread(controls, {{"Send", "push button"}}), "") << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// What Tab takes the keyboard to in the settings: a control a user works, or a field.
bool takesTheKeyboard(const AccessibleControl& control) {
    return isPressable(control.role) || control.role == "page tab" || control.role == "text" ||
           control.role == "password text";
}

// Whether `next` follows `previous` in reading order: on the same row to its right, or below it.
bool readsAfter(const AccessibleControl& previous, const AccessibleControl& next) {
    const int previousMiddle = previous.y + previous.height / 2;
    const int nextMiddle = next.y + next.height / 2;
    if (std::abs(nextMiddle - previousMiddle) < std::min(previous.height, next.height) / 2) return next.x > previous.x;
    return nextMiddle > previousMiddle;
}

// Every page of the settings by the keyboard alone: a page is chosen from the sidebar with Space,
// Tab goes round every control it shows in reading order (the sidebar, the header, then the page
// top to bottom) and Shift+Tab the same way back, each named and with its role; a switch and a
// menu worked by keys change what the daemon holds.
TEST(AccessibleControls, EverySettingsPageIsWalkedByTheKeyboardInReadingOrder) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    const ApplicationGuard guard{session.application};
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    ASSERT_TRUE(controls.act("Settings"));
    ASSERT_TRUE(eventually([&] { return controls.find("Close settings").has_value(); }, std::chrono::seconds(20)));

    // The showing elements once the keyboard has moved off `last`, and the one it is on.
    struct Look {
        std::vector<AccessibleControl> showing;
        AccessibleControl focused;
        [[nodiscard]] std::optional<AccessibleControl> named(const std::string& name) const {
            for (const auto& control : showing) {
                if (control.name == name && takesTheKeyboard(control)) return control;
            }
            return std::nullopt;
        }
    };
    const auto press = [&](const std::string& key, const std::string& last) {
        output("xdotool key " + key);
        std::optional<Look> look;
        EXPECT_TRUE(eventually(
            [&] {
                Look now{controls.showing(), {}};
                for (const auto& control : now.showing) {
                    if (control.focused && control.role != "application" && control.role != "frame" &&
                        control.role != "panel") {
                        now.focused = control;
                    }
                }
                if (now.focused.name.empty() || now.focused.name == last) return false;
                look = std::move(now);
                return true;
            },
            std::chrono::seconds(10)))
            << key << " took the keyboard nowhere from \"" << last << "\"\n"
            << controls.describe();
        return look;
    };
    // Presses `key` until the keyboard is back on `start`; the controls reached on the way.
    const auto roundFrom = [&](const std::string& start, const std::string& key) {
        std::vector<Look> reached;
        std::string last = start;
        for (int step = 0; step < 60; ++step) {
            auto look = press(key, last);
            if (!look || look->focused.name == start) return reached;
            last = look->focused.name;
            reached.push_back(std::move(*look));
        }
        ADD_FAILURE() << key << " never came back to \"" << start << "\"";
        return reached;
    };
    const std::vector<std::string> sidebar{"General", "AI Models", "Advanced", "Diagnostics"};
    std::string onKeyboard = "Close settings";
    for (const auto& page : sidebar) {
        SCOPED_TRACE(page);
        // To the page's row by Tab, and the page chosen with Space.
        for (int step = 0; step < 60 && onKeyboard != page; ++step) {
            const auto look = press("Tab", onKeyboard);
            ASSERT_TRUE(look);
            onKeyboard = look->focused.name;
        }
        ASSERT_EQ(onKeyboard, page);
        output("xdotool key space");
        ASSERT_TRUE(eventually([&] { return controls.find(page, "heading").has_value(); }, std::chrono::seconds(10)))
            << controls.describe();
        EXPECT_TRUE(test_support::screen_holds_still()) << "the page never came to rest";
        const auto before = controls.showing();

        const auto forward = roundFrom(page, "Tab");
        std::vector<std::string> order{page};
        for (const auto& look : forward) order.push_back(look.focused.name);
        EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size())
            << "Tab reached a control twice in one round";
        // The sidebar's rows, then the header's buttons, then the page.
        std::vector<std::string> expectedStart = sidebar;
        expectedStart.insert(expectedStart.end(), {"Refresh", "Close settings"});
        auto rotated = order;
        const auto first = std::find(rotated.begin(), rotated.end(), "General");
        ASSERT_NE(first, rotated.end());
        std::rotate(rotated.begin(), first, rotated.end());
        ASSERT_GE(rotated.size(), expectedStart.size());
        EXPECT_EQ(std::vector<std::string>(rotated.begin(), rotated.begin() + expectedStart.size()), expectedStart);
        for (std::size_t i = 0; i < forward.size(); ++i) {
            const auto& now = forward[i].focused;
            EXPECT_FALSE(now.name.empty());
            EXPECT_TRUE(takesTheKeyboard(now)) << now.role << " \"" << now.name << "\"";
            EXPECT_TRUE(onScreen(now)) << "\"" << now.name << "\" is reached out of sight";
            // The row of the page shown says it is the selected one.
            if (std::find(sidebar.begin(), sidebar.end(), now.name) != sidebar.end()) {
                EXPECT_EQ(now.selected, now.name == page) << now.name;
            }
            // Down the page: each control after the one before it, where both show.
            const bool onThePage =
                std::find(expectedStart.begin(), expectedStart.end(), now.name) == expectedStart.end();
            if (i == 0 || !onThePage) continue;
            const auto& previousName = forward[i - 1].focused.name;
            if (std::find(expectedStart.begin(), expectedStart.end(), previousName) != expectedStart.end()) continue;
            if (const auto previous = forward[i].named(previousName)) {
                EXPECT_TRUE(readsAfter(*previous, now))
                    << "Tab went from \"" << previousName << "\" back up to \"" << now.name << "\"";
            }
        }
        // Nothing the page shows is left out, but for the buttons that are off here (no address
        // typed, nothing to download), which the bus does not tell apart.
        const std::set<std::string> off{"Exclude", "Nothing to Download"};
        for (const auto& control : before) {
            if (!takesTheKeyboard(control) || off.contains(control.name) || !onScreen(control)) continue;
            EXPECT_NE(std::find(order.begin(), order.end(), control.name), order.end())
                << "Tab never reaches " << control.role << " \"" << control.name << "\"";
        }
        // Shift+Tab goes the same way back.
        const auto backward = roundFrom(page, "shift+Tab");
        std::vector<std::string> back{page};
        for (auto look = backward.rbegin(); look != backward.rend(); ++look) back.push_back(look->focused.name);
        EXPECT_EQ(back, order);
        std::string shot = "settings-keyboard-" + page + ".png";
        std::replace(shot.begin(), shot.end(), ' ', '-');
        screenshot(shot);
        onKeyboard = page;
    }

    // On the General page, a switch and a menu worked by keys.
    const auto toRow = [&](const std::string& name) {
        for (int step = 0; step < 60 && onKeyboard != name; ++step) {
            const auto look = press("Tab", onKeyboard);
            ASSERT_TRUE(look);
            onKeyboard = look->focused.name;
        }
        ASSERT_EQ(onKeyboard, name);
    };
    const auto daemonSettings = [&] { return UnixSocketDaemonClient(session.socket).settings(); };
    ASSERT_NO_FATAL_FAILURE(toRow("General"));
    output("xdotool key space");
    ASSERT_NO_FATAL_FAILURE(toRow("Record audio"));
    output("xdotool key space");
    EXPECT_TRUE(eventually(
        [&] {
            const auto held = daemonSettings();
            return held && !held->recordAudio;
        },
        std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(toRow("Memory limit"));
    // The menu opens on the current limit, 100 GB; the one above it is 50 GB.
    output("xdotool key space");
    EXPECT_TRUE(eventually([&] { return controls.find("50 GB", "list item").has_value(); }, std::chrono::seconds(10)))
        << "the menu did not open\n"
        << controls.describe();
    screenshot("settings-keyboard-memory-limit.png");
    output("xdotool key Up Return");
    EXPECT_TRUE(eventually(
        [&] {
            const auto held = daemonSettings();
            return held && held->storageLimitBytes == 50'000'000'000U;
        },
        std::chrono::seconds(20)))
        << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

}  // namespace
}  // namespace vantorel::app
