// The chat as a user meets it, inside the test session: the real program over the real vantoreld,
// with the fake language-model endpoint playing the model. The hot key opens the overlay, Tab
// turns the query bar to asking and Return sends the question into the chat, whose transcript
// (read through the desktop's accessibility bus, as assistive software reads it) shows the answer
// while it streams; a click on the cited moment's card closes the chat and the overlay goes to the
// moment. With VANTOREL_SCREENSHOT_DIR set, each step is saved.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessible_controls_fixture.hpp"
#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/read_moment_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;
using test_support::FakeLlmServer;

// The colour of one pixel of the screen.
std::optional<std::array<int, 3>> screenPixel(int x, int y) {
    const std::string text =
        output("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:-");
    std::array<int, 3> rgb{};
    const auto at = text.find("0,0: (");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "0,0: (%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3) {
        return std::nullopt;
    }
    return rgb;
}

// The daemon the application starts asks the fake endpoint, for this test only.
struct FakeModelEnvironment {
    explicit FakeModelEnvironment(const FakeLlmServer& endpoint) {
        ::setenv("VANTOREL_LLM_PROVIDER", "openai_compatible", 1);
        ::setenv("VANTOREL_LLM_BASE_URL", (endpoint.base_url() + "/v1").c_str(), 1);
        ::setenv("VANTOREL_LLM_CHAT_MODEL", "test-model", 1);
    }
    ~FakeModelEnvironment() {
        for (const char* name : {"VANTOREL_LLM_PROVIDER", "VANTOREL_LLM_BASE_URL", "VANTOREL_LLM_CHAT_MODEL"}) {
            ::unsetenv(name);
        }
    }
};

TEST(ChatOverlay, AQuestionFromTheOverlayStreamsItsAnswerAndItsCitationOpensTheMoment) {
    const test_support::PrivateKeyringAccount keyringAccount;
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    std::string momentID;
    {
        auto vault = test_support::open_keyring_vault(root.path() / "data");
        momentID = test_support::seed_read_moment(*vault, "Invoice total for Tokyo office");
    }
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions",
                   FakeLlmServer::openai_stream({"TOOL search_evidence\n", R"(ARGS {"query":"invoice"})"}));
    auto answer =
        FakeLlmServer::openai_stream({"FINAL\n", "You looked at the ", "Tokyo invoice ", "in the morning.\n\n",
                                      "![Invoice](vantorel://moment/" + momentID + ")\n"});
    // The rest of the answer waits until the test has seen its first words: a walk of the
    // window's tree, which a sanitized build on a busy machine answers slowly, falls while the
    // answer is partial.
    const auto firstWords = std::ranges::find_if(
        answer.chunks, [](const std::string& chunk) { return chunk.find("You looked at the") != std::string::npos; });
    ASSERT_NE(firstWords, answer.chunks.end());
    answer.held_from = static_cast<std::size_t>(firstWords - answer.chunks.begin()) + 1;
    endpoint.reply("POST", "/v1/chat/completions", answer);

    useApplicationHome(root.path());
    const FakeModelEnvironment modelEnvironment(endpoint);

    const RunningApplication application;
    ASSERT_TRUE(startsRecording(socket, log)) << "the application did not start the daemon";
    ApplicationTree tree(application.pid);

    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(
        eventually([&] { return occurrences(fileText(log), "paused=true reason=\"overlay\"") == 1; }, kOverlayOpening))
        << fileText(log);
    // The query bar has the keyboard once the overlay is up.
    ASSERT_TRUE(eventually([&] { return tree.shows("Open chat"); }, std::chrono::seconds(10)));
    output("xdotool key Tab");
    output("xdotool type --delay 40 'What was that invoice?'");
    output("xdotool key Return");

    // The question and the first words of the answer are on screen before the answer is over;
    // at its end comes the citation card. Each look is one walk of the tree.
    bool sawPartialAnswer = false;
    std::optional<Named> card;
    ASSERT_TRUE(eventually(
        [&] {
            const auto shown = tree.named();
            auto showing = [&](const std::string& part) {
                return std::ranges::any_of(shown,
                                           [&](const Named& e) { return e.name.find(part) != std::string::npos; });
            };
            const bool ended = showing("in the morning.");
            if (showing("You looked at the") && !ended && !sawPartialAnswer) {
                sawPartialAnswer = true;
                EXPECT_TRUE(showing("What was that invoice?"));
                screenshot("chat-streaming.png");
                endpoint.release_held();
            }
            for (const auto& element : shown) {
                if (element.name == "Open captured moment: Invoice") card = element;
            }
            return ended && card.has_value();
        },
        std::chrono::seconds(60)))
        << "the answer did not end with its citation card\n"
        << fileText(log);
    EXPECT_TRUE(sawPartialAnswer) << "the answer arrived whole, not streamed";
    EXPECT_EQ(endpoint.requests().size(), 2U) << "one round for the tool, one for the answer";
    // The card is clicked where it is on the screen.
    screenshot("chat-answer.png");
    click(*card);

    EXPECT_TRUE(eventually([&] { return !tree.shows("Open captured moment: Invoice"); }, kOverlayOpening))
        << "the chat did not close for the moment";
    // The recall screen shows the cited still: red grows to the right and green downwards in it,
    // where nothing was recorded before but black.
    EXPECT_TRUE(eventually(
        [&] {
            const auto right = screenPixel(1150, 120);
            const auto left = screenPixel(100, 350);
            return right && left && (*right)[0] > (*right)[1] + 80 && (*left)[1] > (*left)[0] + 40;
        },
        kOverlayOpening))
        << "the overlay did not go to the cited moment";
    screenshot("chat-moment-opened.png");

    EXPECT_EQ(application.quit(), 0);
}

// A conversation deleted from the keyboard leaves the keyboard in the list: on the conversation
// that takes its place, and on "New conversation" once none is left.
TEST(ChatOverlay, ADeletedConversationLeavesTheKeyboardOnTheList) {
    const test_support::PrivateKeyringAccount keyringAccount;
    Session session;
    {
        auto vault = test_support::open_keyring_vault(session.root.path() / "data");
        ASSERT_TRUE(vault->conversations().create("Older plans", 1'000));
        ASSERT_TRUE(vault->conversations().create("Newer plans", 2'000));
    }
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(eventually([&] { return controls.find("Open chat").has_value(); }, kOverlayOpening))
        << fileText(session.log);
    ASSERT_TRUE(controls.act("Open chat"));
    ASSERT_TRUE(eventually([&] { return controls.find("Older plans").has_value(); }, std::chrono::seconds(20)))
        << controls.describe();
    const auto conversations = [&] {
        const auto listed = UnixSocketDaemonClient(session.socket).chatList();
        return listed ? listed->size() : std::size_t{99};
    };

    for (const auto& [left, rests] : {std::pair{1u, "Older plans"}, std::pair{0u, "New conversation"}}) {
        ASSERT_TRUE(tabTo(controls, "Delete conversation")) << controls.describe();
        output("xdotool key Return");
        ASSERT_TRUE(eventually([&] { return conversations() == left; }, std::chrono::seconds(20)))
            << "Return on \"Delete conversation\" deleted nothing";
        EXPECT_TRUE(eventually([&] { return focusedName(controls) == rests; }, std::chrono::seconds(20)))
            << "the keyboard is not on \"" << rests << "\" after the delete\n"
            << controls.describe();
    }
}

}  // namespace
}  // namespace vantorel::app
