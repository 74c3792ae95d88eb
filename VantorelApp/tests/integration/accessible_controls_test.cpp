// The overlay as a screen-reader user meets it: every control a user reaches has its name, its
// place on the screen and an action that does what a click does, and the API key field gives no
// character of the typed key.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "accessible_controls_fixture.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/read_moment_fixture.hpp"
#include "vantorel/test_support/tone_fixture.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;
using test_support::FakeLlmServer;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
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
// and each action listed once (this last of an element without a name too, such as a scroll bar).
// Returns the ones that lack any, one per line.
std::string lacking(AccessibleControls& controls) {
    std::string missing;
    for (const auto& control : controls.showingNamedOrNot()) {
        if (control.name.empty()) {
            if (const auto twice = actionListedTwice(control))
                missing += control.role + " lists " + *twice + " twice\n";
            continue;
        }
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
        {"", "", "Past conversations will land here.", ""},
        {"Close chat", "Press", "", "Close chat"},
        // The settings: a switch's toggle reaches the daemon, a menu's press opens its list.
        {"Settings", "Press", "Close settings", ""},
        {"Record audio", "Toggle", "", "",
         [&] {
             const auto settings = UnixSocketDaemonClient(session.socket).settings();
             return settings && !settings->record_audio;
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

}  // namespace
}  // namespace vantorel::app
