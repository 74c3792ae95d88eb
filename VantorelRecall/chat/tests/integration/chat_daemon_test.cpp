// The chat model and the chat overlay over what the real vantoreld answers, with the fake
// OpenAI-compatible endpoint playing the language model: a streamed turn that calls a tool and
// cites a moment (its card loading the moment's thumbnail through the image repository), an
// abort, a restart that reloads the stored conversation, a delete, and the plain-send fall-back
// and its refusals. With VANTOREL_CHAT_SCREENSHOT_DIR set, the overlay's pictures are saved there.
#include <QSignalSpy>
#include <csignal>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "../chat_view_harness.hpp"
#include "vantorel/chat/chat_thumbnail_loader.hpp"
#include "vantorel/chat/chat_values.hpp"
#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/long_chat_turns.hpp"
#include "vantorel/test_support/read_moment_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::chat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using recall_client::ChatRole;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;
using testing::ChatViewHarness;

constexpr std::string_view kCompletions = "/v1/chat/completions";

class ChatDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto vault = test_support::open_keyring_vault(dataDir());
        momentID_ = test_support::seed_read_moment(*vault, "Invoice total for Tokyo office");
    }

    std::unique_ptr<DaemonProcess> startDaemon(bool withModel = true) {
        DaemonProcess::Options options;
        if (withModel) {
            options.environment = {{"VANTOREL_LLM_PROVIDER", "openai_compatible"},
                                   {"VANTOREL_LLM_BASE_URL", endpoint_.base_url() + "/v1"},
                                   {"VANTOREL_LLM_CHAT_MODEL", "test-model"}};
        }
        auto daemon = std::make_unique<DaemonProcess>(socketPath(), dataDir(), options);
        EXPECT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        return daemon;
    }
    std::shared_ptr<recall_client::UnixSocketDaemonClient> client() const {
        return std::make_shared<recall_client::UnixSocketDaemonClient>(socketPath().string());
    }
    // A turn the daemon never ends fails its test after a minute instead of holding the whole run.
    static bool sendEnds(const VantorelChatModel& model) {
        return recall_testing::eventually([&] { return !model.isSending(); }, std::chrono::minutes(1));
    }
    static void sendAndWait(VantorelChatModel& model, const std::string& text) {
        model.setDraftText(text);
        model.send();
        ASSERT_TRUE(sendEnds(model));
    }
    void scriptCitedAnswer(std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        endpoint_.reply("POST", std::string(kCompletions),
                        FakeLlmServer::openai_stream({"TOOL search_evidence\n", R"(ARGS {"query":"invoice"})"}));
        auto answer = FakeLlmServer::openai_stream({"FINAL\n", "You looked at the **Tokyo invoice**.\n\n",
                                                    "![Invoice](vantorel://moment/" + momentID_ + ")\n"});
        answer.pause_between = pause;
        endpoint_.reply("POST", std::string(kCompletions), answer);
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyringAccount_;
    test_support::TempDir root_;
    FakeLlmServer endpoint_;
    std::string momentID_;
};

TEST_F(ChatDaemonTest, AStreamedTurnWithAToolCallAndACitedMomentShowsInTheOverlay) {
    scriptCitedAnswer(std::chrono::milliseconds(600));
    auto daemon = startDaemon();
    auto daemonClient = client();
    VantorelChatModel model(daemonClient);
    overlay::RecallImageRepository images(daemonClient);
    ChatThumbnailLoader* loader = ChatThumbnailLoader::overRepository(&images, &images);
    ChatViewHarness harness("VantorelChatOverlay.qml",
                            {{"model", QVariant::fromValue(&model)},
                             {"thumbnailLoader", QVariant::fromValue(loader)},
                             {"width", 1100},
                             {"height", 760}},
                            {1100, 760});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    QSignalSpy opened(harness.view(), SIGNAL(openMoment(QString)));

    model.setDraftText("What was that invoice?");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.streamText().find("Tokyo") != std::string::npos; },
                                           std::chrono::milliseconds(15'000)));
    const auto live = model.bubbles();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back().id, "streaming");
    EXPECT_EQ(live.back().tools.size(), 1U);
    harness.saveScreenshot("chat-overlay-streaming");
    ASSERT_TRUE(sendEnds(model)) << daemon->error_output();
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage() << daemon->error_output();

    ASSERT_EQ(model.conversations().size(), 1U);
    EXPECT_EQ(model.selectedID(), model.conversations()[0].id);
    ASSERT_EQ(model.messages().size(), 2U);
    EXPECT_EQ(recall_client::chatRole(model.messages()[0]), ChatRole::user);
    const auto& reply = model.messages()[1];
    EXPECT_EQ(recall_client::chatRole(reply), ChatRole::assistant);
    EXPECT_EQ(reply.status, "complete");
    const auto tools = toolCalls(reply);
    ASSERT_EQ(tools.size(), 1U);
    EXPECT_EQ(tools[0].name, "search_evidence");
    EXPECT_GT(tools[0].resultChars.value_or(0), 0);
    const auto bubbles = model.bubbles();
    ASSERT_EQ(bubbles.size(), 2U);
    const auto blocks = bubbles[1].markdownBlocks();
    ASSERT_EQ(blocks.size(), 2U);
    const auto* citation = std::get_if<summaries::MarkdownBlock::MomentImage>(&blocks[1].value);
    ASSERT_NE(citation, nullptr);
    EXPECT_EQ(citation->momentID, momentID_);

    // The card shows the moment's thumbnail from the daemon and opens the moment.
    harness.settle();
    auto* thumbnail = harness.find("citation-thumbnail");
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_TRUE(recall_testing::eventually([&] { return thumbnail->property("loadFinished").toBool(); },
                                           std::chrono::milliseconds(10'000)));
    EXPECT_TRUE(thumbnail->property("hasImage").toBool());
    harness.saveScreenshot("chat-overlay-answer");
    auto* card = thumbnail->parentItem()->parentItem();
    ASSERT_TRUE(card->isEnabled());
    QMetaObject::invokeMethod(card, "clicked");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), momentID_);

    // Once the overlay found the moment gone, neither the card nor a link opens it, and the card
    // says why instead of showing the thumbnail it kept.
    ASSERT_TRUE(daemonClient->clearHistory(recall_client::HistoryScope::all));
    model.markMomentGone(QString::fromStdString(momentID_));
    harness.settle();
    EXPECT_FALSE(card->isEnabled());
    EXPECT_FALSE(thumbnail->isVisible());
    auto* unavailable = harness.find("citation-unavailable");
    ASSERT_NE(unavailable, nullptr);
    EXPECT_TRUE(unavailable->isVisible());
    EXPECT_EQ(unavailable->property("text").toString(), "No longer in history");
    QMetaObject::invokeMethod(harness.find("chat-window"), "activateLink",
                              Q_ARG(QVariant, QString::fromStdString("vantorel://moment/" + momentID_)));
    EXPECT_EQ(opened.size(), 1);
    harness.saveScreenshot("chat-overlay-gone-citation");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(ChatDaemonTest, StopEndsTheTurnAndShowsWhatTheDaemonStored) {
    auto slow = FakeLlmServer::openai_stream({"FINAL\n", "Still ", "thinking ", "about ", "it"});
    slow.pause_between = std::chrono::milliseconds(1'500);
    endpoint_.reply("POST", std::string(kCompletions), slow);
    auto daemon = startDaemon();
    VantorelChatModel model(client());

    model.setDraftText("Tell me a long story");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.selectedID() && !model.streamText().empty(); },
                                           std::chrono::milliseconds(15'000)));
    model.stop();
    ASSERT_TRUE(sendEnds(model)) << daemon->error_output();
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    EXPECT_TRUE(model.streamText().empty()) << "no local answer stays";
    for (const auto& message : model.messages()) EXPECT_FALSE(message.id.starts_with("local-assistant-"));
    // The daemon marks its row once the turn has noticed the abort; the reload comes after that.
    ASSERT_EQ(model.messages().size(), 2U);
    EXPECT_TRUE(wasAborted(model.messages()[1]));
    const auto bubbles = model.bubbles();
    ASSERT_EQ(bubbles.size(), 2U);
    EXPECT_TRUE(bubbles[1].wasAborted);
    EXPECT_FALSE(bubbles[1].isStreaming);
    EXPECT_NE(bubbles[1].text.find("Still"), std::string::npos);
    EXPECT_EQ(bubbles[1].text.find("it"), std::string::npos) << "the turn stopped before its end";
    // The stopped turn's new conversation is listed, and the title bar names it.
    ASSERT_EQ(model.conversations().size(), 1U);
    EXPECT_EQ(model.conversations()[0].id, model.selectedID());
    EXPECT_EQ(model.conversations()[0].message_count, 2u);
    EXPECT_EQ(model.selectedTitle(), "Tell me a long story");
}

TEST_F(ChatDaemonTest, ADaemonThatDiesMidAnswerLeavesWhatArrivedAndSaysTheAnswerWasCut) {
    auto slow = FakeLlmServer::openai_stream({"FINAL\n", "The invoice ", "was paid ", "on Monday ", "by Sam"});
    slow.pause_between = std::chrono::milliseconds(1'500);
    endpoint_.reply("POST", std::string(kCompletions), slow);
    auto daemon = startDaemon();
    VantorelChatModel model(client());

    model.setDraftText("Who paid the invoice?");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.streamText().find("invoice") != std::string::npos; },
                                           std::chrono::milliseconds(15'000)));
    daemon->signal(SIGKILL);
    ASSERT_TRUE(sendEnds(model));
    EXPECT_EQ(model.errorMessage(),
              "The answer stopped early: vantoreld closed the chat stream before the turn ended.");
    // The question and the words that arrived stay on screen, with the conversation still named.
    ASSERT_EQ(model.messages().size(), 2U);
    EXPECT_EQ(model.messages()[0].content, "Who paid the invoice?");
    EXPECT_TRUE(model.messages()[1].id.starts_with("local-assistant-")) << model.messages()[1].id;
    EXPECT_TRUE(model.messages()[1].content.starts_with("The invoice ")) << model.messages()[1].content;
    EXPECT_TRUE(model.selectedID());
    EXPECT_TRUE(model.streamText().empty());
}

TEST_F(ChatDaemonTest, AStoredConversationComesBackAfterARestartAndCanBeDeleted) {
    scriptCitedAnswer();
    std::string conversation;
    std::vector<recall_client::ConversationMessage> stored;
    {
        auto daemon = startDaemon();
        VantorelChatModel model(client());
        sendAndWait(model, "What was that invoice?");
        ASSERT_TRUE(model.selectedID());
        conversation = *model.selectedID();
        stored = model.messages();
        ASSERT_EQ(stored.size(), 2U);
    }
    auto daemon = startDaemon();
    VantorelChatModel model(client());
    QCoro::waitFor(model.refresh());
    ASSERT_EQ(model.conversations().size(), 1U);
    EXPECT_EQ(model.conversations()[0].id, conversation);
    EXPECT_EQ(model.conversations()[0].title, "What was that invoice?");
    QCoro::waitFor(model.select(conversation));
    EXPECT_EQ(model.messages(), stored);
    EXPECT_EQ(model.bubbles().size(), 2U);

    QCoro::waitFor(model.deleteConversation(conversation));
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    EXPECT_TRUE(model.conversations().empty());
    EXPECT_FALSE(model.selectedID());
    EXPECT_TRUE(model.messages().empty());
    EXPECT_EQ(daemon->connect().call(R"({"type":"chat_list"})")["data"].size(), 0U);
}

// Hundreds of turns with long answers and their evidence make a history longer than one reply
// line of an ordinary request; the conversation still opens whole.
TEST_F(ChatDaemonTest, AConversationOfHundredsOfLongTurnsOpens) {
    constexpr int kTurns = 300;
    std::string conversation;
    {
        auto vault = test_support::open_keyring_vault(dataDir());
        auto& conversations = vault->conversations();
        auto created = conversations.create("A year of invoices", 1'000);
        ASSERT_TRUE(created) << created.error().text();
        conversation = *created;
        const std::string toolLog = test_support::long_chat_tool_log();
        for (int turn = 0; turn < kTurns; ++turn) {
            const std::int64_t at = 2'000 + 10 * turn;
            ASSERT_TRUE(conversations.append_message(conversation, "user", "Question " + std::to_string(turn),
                                                     std::nullopt, at));
            auto answer = conversations.append_message(conversation, "assistant", test_support::long_chat_answer(turn),
                                                       toolLog, at + 2);
            ASSERT_TRUE(answer) << answer.error().text();
        }
    }
    auto daemon = startDaemon();
    test_support::Client raw = daemon->connect();
    raw.send(json{{"type", "chat_history"}, {"conversation_id", conversation}}.dump() + "\n");
    const auto line = raw.read_line();
    ASSERT_TRUE(line);
    ASSERT_GT(line->size(), recall_client::UnixLineTransport::kMaxReplyLineBytes)
        << "the history is longer than an ordinary reply line";

    VantorelChatModel model(client());
    ChatViewHarness harness("VantorelChatOverlay.qml",
                            {{"model", QVariant::fromValue(&model)}, {"width", 1100}, {"height", 760}}, {1100, 760});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    QCoro::waitFor(model.refresh());
    QCoro::waitFor(model.select(conversation));
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    harness.settle();
    harness.saveScreenshot("chat-long-conversation");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    ASSERT_EQ(model.messages().size(), std::size_t{2 * kTurns});
    EXPECT_EQ(model.messages().back().content, test_support::long_chat_answer(kTurns - 1));
    EXPECT_EQ(model.bubbles().size(), std::size_t{2 * kTurns});
}

TEST_F(ChatDaemonTest, WithoutAModelTheMessageGoesOutAgainWithoutStreaming) {
    auto daemon = startDaemon(false);
    VantorelChatModel model(client());
    sendAndWait(model, "Anything?");
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    ASSERT_EQ(model.conversations().size(), 1U);
    ASSERT_EQ(model.messages().size(), 2U);
    EXPECT_EQ(model.messages()[0].content, "Anything?");
    EXPECT_TRUE(model.messages()[1].content.starts_with("The language model is not configured."))
        << model.messages()[1].content;
}

// The stored answer says only that no model is configured; the status says what is missing for
// the source chosen.
TEST_F(ChatDaemonTest, WithOllamaChosenTheStatusSaysWhatIsMissing) {
    endpoint_.reply("GET", "/api/tags", FakeLlmServer::json_reply({{"models", nlohmann::json::array()}}));
    DaemonProcess::Options options;
    options.environment = {{"VANTOREL_LLM_PROVIDER", "ollama"}, {"VANTOREL_LLM_BASE_URL", endpoint_.base_url()}};
    DaemonProcess daemon(socketPath(), dataDir(), options);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    VantorelChatModel model(client());
    sendAndWait(model, "Anything?");
    ASSERT_EQ(model.messages().size(), 2U);
    EXPECT_TRUE(model.messages()[1].content.starts_with("The language model is not configured."));
    EXPECT_EQ(model.statusMessage(), "Ollama at " + endpoint_.base_url() +
                                         " has no chat model. Pull one with \u201collama pull\u201d, then choose "
                                         "it in Settings \u203a AI Models.");
}

TEST_F(ChatDaemonTest, AnEndpointThatFailsIsReportedAndTheChatCanSendAgain) {
    auto broken = FakeLlmServer::openai_stream({"FINAL\n", "The invoice "});
    broken.chunks.pop_back();
    broken.cut_off = true;
    const auto failing = FakeLlmServer::text("upstream exploded", 500);
    const struct {
        std::string name;
        std::vector<test_support::FakeReply> replies;  // the streamed attempt, then the queue's two retries
        std::string baseURL;                           // empty: the fake endpoint
        std::string error;
    } cases[] = {
        {"HTTP 500",
         {failing, failing, failing},
         "",
         "model worker exited unsuccessfully: OpenAI-compatible endpoint returned 500. upstream exploded"},
        {"broken stream",
         {broken, failing, failing},
         "",
         "model worker exited unsuccessfully: OpenAI-compatible endpoint returned 500. upstream exploded"},
        {"refused connection",
         {},
         "http://127.0.0.1:1/v1",
         "model worker exited unsuccessfully: could not reach http://127.0.0.1:1/v1/chat/completions: "},
    };
    for (const auto& c : cases) {
        FakeLlmServer endpoint;
        for (const auto& reply : c.replies) endpoint.reply("POST", std::string(kCompletions), reply);
        DaemonProcess daemon(
            socketPath(), dataDir(),
            {.environment = {{"VANTOREL_LLM_PROVIDER", "openai_compatible"},
                             {"VANTOREL_LLM_BASE_URL", c.baseURL.empty() ? endpoint.base_url() + "/v1" : c.baseURL},
                             {"VANTOREL_LLM_CHAT_MODEL", "test-model"}}});
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        VantorelChatModel model(client());
        ChatViewHarness harness("VantorelChatOverlay.qml",
                                {{"model", QVariant::fromValue(&model)}, {"width", 1100}, {"height", 760}},
                                {1100, 760});
        ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
        sendAndWait(model, "When was the invoice sent?");
        ASSERT_TRUE(model.errorMessage()) << c.name;
        EXPECT_TRUE(model.errorMessage()->starts_with(c.error)) << c.name << ": " << *model.errorMessage();
        // The window's status strip says it.
        harness.settle();
        ASSERT_TRUE(harness.shows("chat-status-strip")) << c.name;
        EXPECT_TRUE(
            harness.find("chat-status")->property("text").toString().startsWith(QString::fromStdString(c.error)))
            << c.name;
        harness.saveScreenshot(QString::fromStdString("chat-endpoint-" + c.name).replace(' ', '-'));
        // The question is kept in the conversation, and the next one can go out.
        ASSERT_FALSE(model.messages().empty()) << c.name;
        EXPECT_EQ(model.messages().front().content, "When was the invoice sent?") << c.name;
        model.setDraftText("And now?");
        EXPECT_TRUE(model.canSend()) << c.name;
        if (!c.replies.empty()) {
            EXPECT_EQ(endpoint.requests().size(), c.replies.size()) << c.name;
        }
    }
}

TEST_F(ChatDaemonTest, ARunningTurnIsNotSentTwiceAndAnUnreachableDaemonIsReported) {
    auto slow = FakeLlmServer::openai_stream({"FINAL\n", "Busy ", "still"});
    slow.pause_between = std::chrono::milliseconds(1'500);
    endpoint_.reply("POST", std::string(kCompletions), slow);
    auto daemon = startDaemon();
    // Another client's turn holds the conversation.
    test_support::Client other = daemon->connect();
    other.send(json{{"type", "chat_stream"}, {"message", "First"}}.dump() + "\n");
    const auto started = other.read_json();
    ASSERT_TRUE(started && (*started)["kind"] == "started") << started.value_or(json());
    const std::string conversation = (*started)["conversation_id"];

    VantorelChatModel model(client());
    QCoro::waitFor(model.refresh());
    QCoro::waitFor(model.select(conversation));
    // The other turn has asked the model by now.
    ASSERT_TRUE(
        recall_testing::eventually([&] { return !endpoint_.requests().empty(); }, std::chrono::milliseconds(10'000)));
    const auto requestsBefore = endpoint_.requests().size();
    sendAndWait(model, "Again");
    EXPECT_EQ(model.errorMessage(), "a turn is already running on this conversation");
    EXPECT_EQ(model.draft(), "Again");
    for (const auto& message : model.messages()) EXPECT_NE(message.content, "Again");
    EXPECT_EQ(endpoint_.requests().size(), requestsBefore) << "nothing was sent a second time";

    // A daemon that cannot be reached: the plain send fails too, and both lines say so.
    VantorelChatModel unreachable(
        std::make_shared<recall_client::UnixSocketDaemonClient>((root_.path() / "no-daemon.sock").string()));
    sendAndWait(unreachable, "Hello?");
    EXPECT_TRUE(unreachable.errorMessage());
    EXPECT_TRUE(unreachable.statusMessage());
    EXPECT_TRUE(unreachable.conversations().empty());
}

}  // namespace
}  // namespace vantorel::chat
