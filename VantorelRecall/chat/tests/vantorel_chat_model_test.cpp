// The chat model over the real client against an in-test daemon that speaks the real wire: each
// request type gets a scripted answer, and the model's properties are read back.
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/chat/vantorel_chat_model.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "vantorel/chat/chat_view_rows.hpp"
#include "vantorel/contract/error_code.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

namespace vantorel::chat {
namespace {

using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_client::testing::wait_for_hangup;
using recall_client::testing::write_bytes;

using contract::kNotConfiguredText;

std::string ok(const json& data) {
    return json{{"protocol_version", 12}, {"ok", true}, {"data", data}}.dump() + "\n";
}
std::string refused(std::string_view text) {
    return json{{"protocol_version", 12}, {"ok", false}, {"error", text}}.dump() + "\n";
}
std::string event(json line) {
    return line.dump() + "\n";
}

// Answers each request type with a script; types without one are refused.
class ScriptedDaemon {
public:
    using Answer = std::function<void(int fd, const json& request)>;

    ScriptedDaemon()
        : daemon_([this](int fd, const std::string& line) {
              const json request = json::parse(line);
              Answer answer;
              {
                  std::lock_guard lock(mutex_);
                  types_.push_back(request.value("type", ""));
                  if (auto found = answers_.find(request.value("type", "")); found != answers_.end()) {
                      answer = found->second;
                  }
              }
              if (answer) {
                  answer(fd, request);
              } else {
                  write_bytes(fd, refused("unexpected request"));
              }
          }) {}

    void on(const std::string& type, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[type] = std::move(answer);
    }
    void reply(const std::string& type, std::string bytes) {
        on(type, [bytes = std::move(bytes)](int fd, const json&) { write_bytes(fd, bytes); });
    }
    [[nodiscard]] std::vector<std::string> types() const {
        std::lock_guard lock(mutex_);
        return types_;
    }
    [[nodiscard]] std::size_t count(const std::string& type) const {
        const auto all = types();
        return static_cast<std::size_t>(std::ranges::count(all, type));
    }
    [[nodiscard]] const std::string& path() const { return daemon_.path(); }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> types_;
    FakeDaemon daemon_;
};

const json kStoredTurn = json::array({
    {{"id", "u1"},
     {"conversation_id", "c1"},
     {"role", "user"},
     {"content", "Where was the budget?"},
     {"created_at_ms", 10}},
    {{"id", "a1"},
     {"conversation_id", "c1"},
     {"role", "assistant"},
     {"content", "In the spreadsheet."},
     {"created_at_ms", 12},
     {"status", "complete"},
     {"usage_json", R"({"prompt_tokens":900,"window_tokens":8192,"round":2})"}},
});
const json kListed = json::array({{{"id", "c1"}, {"title", "Budget"}, {"updated_at_ms", 12}}});

struct ModelFixture : ::testing::Test {
    ScriptedDaemon daemon;
    VantorelChatModel model{std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.path()),
                            [] { return std::int64_t{1'000}; }};

    void sendAndWait(const std::string& text) {
        model.setDraftText(text);
        model.send();
        QCoro::waitFor(model.sendFinished());
    }
};

TEST_F(ModelFixture, AStreamedTurnShowsLiveAndEndsWithTheStoredConversation) {
    daemon.on("chat_stream", [](int fd, const json& request) {
        EXPECT_FALSE(request.contains("conversation_id"));
        write_bytes(fd,
                    event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                        event({{"kind", "tool_call"}, {"name", "search_evidence"}, {"args", {{"query", "budget"}}}}) +
                        event({{"kind", "tool_result"}, {"name", "search_evidence"}, {"chars", 120}}) +
                        event({{"kind", "token"}, {"text", "In the "}}) +
                        event({{"kind", "token"}, {"text", "spreadsheet."}}) +
                        event({{"kind", "usage"}, {"prompt_tokens", 900}, {"window_tokens", 8192}, {"round", 2}}) +
                        event({{"kind", "done"}, {"message_id", "a1"}, {"conversation_id", "c1"}}));
    });
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));

    QSignalSpy presented(&model, &VantorelChatModel::streamPresented);
    model.setDraftText("  Where was the budget?\n");
    EXPECT_TRUE(model.canSend());
    model.send();
    EXPECT_TRUE(model.isSending());
    EXPECT_FALSE(model.canSend());
    EXPECT_EQ(model.draft(), "");
    ASSERT_EQ(model.messages().size(), 1u);
    EXPECT_TRUE(model.messages()[0].id.starts_with("local-user-1000-"));
    EXPECT_EQ(model.messages()[0].content, "Where was the budget?");
    EXPECT_EQ(model.bubbles().back().id, "streaming");

    QCoro::waitFor(model.sendFinished());
    EXPECT_FALSE(model.isSending());
    EXPECT_GE(presented.count(), 3) << "tool call, result and done present at once";
    EXPECT_EQ(model.selectedID(), "c1");
    EXPECT_EQ(model.selectedTitle(), "Budget");
    EXPECT_EQ(model.messages().size(), 2u);
    EXPECT_EQ(model.messages()[1].content, "In the spreadsheet.");
    EXPECT_EQ(model.streamText(), "");
    EXPECT_TRUE(model.streamTools().empty());
    EXPECT_EQ(model.contextUsage(), (recall_client::ChatContextUsage{900, 8192, 2}));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(daemon.types(), (std::vector<std::string>{"chat_stream", "chat_history", "chat_list"}));
    ASSERT_EQ(model.bubbles().size(), 2u);
    EXPECT_FALSE(model.bubbles().back().isStreaming);
}

// Questions asked from the overlay while a reply streams wait in the composer, in the order
// asked, and go out as the next turn of the same conversation once the running one ends.
TEST_F(ModelFixture, QuestionsAskedWhileAReplyStreamsAreSentWhenItEnds) {
    std::vector<json> streamed;
    // The first reply streams until the follow-up questions are asked.
    std::promise<void> asked;
    daemon.on("chat_stream", [&streamed, followUps = asked.get_future().share()](int fd, const json& request) {
        streamed.push_back(request);
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "In the "}}));
        if (streamed.size() == 1) followUps.wait();
        write_bytes(fd, event({{"kind", "done"}, {"message_id", "a1"}, {"conversation_id", "c1"}}));
    });
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    model.ask("Where was the budget?");
    ASSERT_TRUE(model.isSending());
    model.ask("And the invoice?");
    model.ask("Who sent it?");
    EXPECT_EQ(model.draft(), "And the invoice?\n\nWho sent it?") << "held, not sent into a running turn";
    asked.set_value();
    ASSERT_TRUE(recall_testing::eventually([&] { return streamed.size() == std::size_t{2}; },
                                           std::chrono::milliseconds(5'000)));
    ASSERT_TRUE(recall_testing::eventually([&] { return !model.isSending(); }));
    EXPECT_EQ(streamed[1].value("message", ""), "And the invoice?\n\nWho sent it?");
    EXPECT_EQ(streamed[1].value("conversation_id", ""), "c1");
    EXPECT_EQ(model.draft(), "");
    EXPECT_FALSE(model.isDraftHeldForSend());
}

// A held question is never lost and never sent where the user did not ask it: a refused turn
// puts its own question back before it, and a move to another conversation leaves it unsent.
TEST_F(ModelFixture, AHeldQuestionStaysInTheComposerWhenItsTurnCannotFollow) {
    struct Case {
        const char* name;
        bool refused;
        std::string draftAfter;
    };
    for (const Case& c : {Case{"refused", true, "Where was the budget?\n\nAnd the invoice?"},
                          Case{"moved away", false, "And the invoice?"}}) {
        SCOPED_TRACE(c.name);
        ScriptedDaemon scripted;
        VantorelChatModel chat{std::make_shared<recall_client::UnixSocketDaemonClient>(scripted.path())};
        // The refusal comes once the second question has been asked.
        std::promise<void> asked;
        if (c.refused) {
            scripted.on("chat_stream", [secondAsked = asked.get_future().share()](int fd, const json&) {
                secondAsked.wait();
                write_bytes(fd,
                            event({{"kind", "error"}, {"message", "a turn is already running on this conversation"}}));
            });
        } else {
            scripted.on("chat_stream", [](int fd, const json&) {
                write_bytes(fd, event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}));
                wait_for_hangup(fd);
            });
        }
        scripted.reply("chat_history", ok(kStoredTurn));
        scripted.reply("chat_list", ok(kListed));
        scripted.reply("chat_abort", ok(json::object()));
        QCoro::waitFor(chat.select("c1"));
        chat.ask("Where was the budget?");
        chat.ask("And the invoice?");
        asked.set_value();
        if (!c.refused) {
            ASSERT_TRUE(
                recall_testing::eventually([&] { return chat.selectedID() == std::optional<std::string>("c1"); }));
            chat.startNew();
        }
        ASSERT_TRUE(recall_testing::eventually([&] { return !chat.isSending(); }));
        EXPECT_TRUE(recall_testing::holdsThroughout([&] { return scripted.count("chat_stream") == 1u; },
                                                    std::chrono::milliseconds(100)))
            << "the held question went out";
        EXPECT_EQ(chat.draft(), c.draftAfter);
        EXPECT_TRUE(chat.canSend());
    }
}

TEST_F(ModelFixture, TextDeltasArriveCoalesced) {
    std::string burst = event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}});
    for (int i = 0; i < 200; ++i) burst += event({{"kind", "token"}, {"text", "x"}});
    // The answer ends only once the burst is shown (or a while passed without it), so the timed
    // presentation fires before the end.
    std::atomic_bool burstShown = false;
    daemon.on("chat_stream", [burst, &burstShown](int fd, const json&) {
        write_bytes(fd, burst);
        test_support::eventually([&] { return burstShown.load(); });
        write_bytes(fd, event({{"kind", "done"}}));
    });
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    QSignalSpy text(&model, &VantorelChatModel::streamTextChanged);
    QString shownBeforeDone;
    QObject::connect(&model, &VantorelChatModel::streamTextChanged, &model, [&] {
        if (model.streamText().size() != 200) return;
        shownBeforeDone = QString::fromStdString(model.streamText());
        burstShown = true;
    });
    sendAndWait("go");
    EXPECT_EQ(shownBeforeDone.size(), 200) << "the whole burst is shown before the turn ends";
    EXPECT_LT(text.count(), 20) << "200 deltas, a handful of presentations";
}

TEST_F(ModelFixture, OnlyATransportFailureOrTheNotConfiguredRefusalIsSentAgainWithoutStreaming) {
    daemon.reply("chat_stream",
                 event({{"kind", "error"}, {"message", kNotConfiguredText}, {"code", "not_configured"}}));
    daemon.reply("chat_send", refused(kNotConfiguredText));
    sendAndWait("hello");
    EXPECT_EQ(daemon.count("chat_send"), 1u);
    EXPECT_EQ(model.errorMessage(), std::string(kNotConfiguredText));
    EXPECT_FALSE(model.isSending());
}

// The stream's refusal is known by its kind and sent again; the plain send's own flag then says
// that no model answered, whatever words the stored answer has, and the status says what is
// missing for the source chosen.
TEST_F(ModelFixture, TheMissingModelIsExplainedByTheSendsFlagNotByTheWordsOfItsAnswer) {
    const struct {
        bool modelMissing;
        std::string answer;
    } cases[] = {
        {true, "Reworded: no assistant source is set up yet."},
        {false, std::string(kNotConfiguredText)},
    };
    daemon.reply("chat_stream",
                 event({{"kind", "error"}, {"message", kNotConfiguredText}, {"code", "not_configured"}}));
    daemon.reply("chat_list", ok(kListed));
    daemon.reply(
        "settings",
        ok({{"data_dir", "/d"}, {"model_dir", "/m"}, {"record_audio", false}, {"capture_interval_seconds", 2}}));
    for (const auto& [modelMissing, answer] : cases) {
        daemon.reply("chat_send", ok({{"conversation", {{"id", "c1"}}},
                                      {"answer", answer},
                                      {"user_message_id", "u1"},
                                      {"assistant_message_id", "a1"},
                                      {"model_missing", modelMissing}}));
        daemon.reply(
            "chat_history",
            ok(json::array({{{"id", "u1"}, {"conversation_id", "c1"}, {"role", "user"}, {"content", "hi"}},
                            {{"id", "a1"}, {"conversation_id", "c1"}, {"role", "assistant"}, {"content", answer}}})));
        const auto asked = daemon.count("settings");
        sendAndWait("hi");
        ASSERT_EQ(model.messages().size(), 2u) << answer;
        EXPECT_EQ(model.messages()[1].content, answer);
        EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
        EXPECT_EQ(daemon.count("settings") - asked, modelMissing ? 1u : 0u) << answer;
        if (modelMissing) {
            EXPECT_EQ(model.statusMessage(),
                      "Vantorel Local (MLX) is not part of this build: local MLX models have no runtime on Linux. "
                      "Choose Ollama or an OpenAI-compatible endpoint in Settings \u203a AI Models.");
        } else {
            EXPECT_FALSE(model.statusMessage()) << *model.statusMessage();
        }
    }
    EXPECT_EQ(daemon.count("chat_send"), 2u);
}

TEST_F(ModelFixture, ARefusedTurnIsNotRepeatedAndGivesTheQuestionBack) {
    daemon.reply("chat_stream",
                 event({{"kind", "error"}, {"message", "a turn is already running on this conversation"}}));
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    QCoro::waitFor(model.select("c1"));
    sendAndWait("and the other one?");
    EXPECT_EQ(daemon.count("chat_send"), 0u);
    EXPECT_EQ(model.errorMessage(), "a turn is already running on this conversation");
    EXPECT_EQ(model.messages().size(), 2u) << "the local echo gives way to what the daemon stored";
    EXPECT_EQ(model.draft(), "and the other one?");
}

TEST_F(ModelFixture, AFailureAfterTheTurnStartedIsNeverSentTwice) {
    daemon.reply("chat_stream", event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                                    event({{"kind", "error"}, {"message", "the endpoint went away"}}));
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    sendAndWait("hello");
    EXPECT_EQ(daemon.count("chat_send"), 0u);
    EXPECT_EQ(model.selectedID(), "c1");
    // The reloaded conversation does not take the reason away.
    EXPECT_EQ(model.errorMessage(), "the endpoint went away");
    EXPECT_EQ(model.messages().size(), 2u);
    model.setDraftText("again");
    EXPECT_TRUE(model.canSend());
}

TEST_F(ModelFixture, AStreamThatBreaksKeepsItsTextAsALocalAnswer) {
    daemon.reply("chat_stream", event({{"kind", "token"}, {"text", "partial"}}) + "{not json\n");
    sendAndWait("hello");
    EXPECT_EQ(daemon.count("chat_send"), 0u);
    ASSERT_EQ(model.messages().size(), 2u);
    EXPECT_TRUE(model.messages()[1].id.starts_with("local-assistant-1000-"));
    EXPECT_EQ(model.messages()[1].content, "partial");
    EXPECT_TRUE(model.errorMessage());
}

// The rows the views read follow every change they depend on, though they are not built again at
// each presented piece: the stored messages, whether a send runs (the daemon's own row of the
// reply being streamed gives way to the live one) and the local time zone.
TEST_F(ModelFixture, TheTranscriptRowsFollowTheMessagesTheSendAndTheTimeZone) {
    json stored = kStoredTurn;
    stored.push_back({{"id", "a2"},
                      {"conversation_id", "c1"},
                      {"role", "assistant"},
                      {"content", "Partly"},
                      {"created_at_ms", 14},
                      {"status", "streaming"}});
    daemon.reply("chat_history", ok(stored));
    daemon.reply("chat_list", ok(kListed));
    daemon.on("chat_stream", [](int fd, const json&) {
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a2"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "Live"}}));
        wait_for_hangup(fd);
    });
    const auto rows = [&] {
        std::vector<std::pair<std::string, std::string>> shown;
        for (const QVariant& row : model.property("bubbles").toList()) {
            const auto bubble = row.value<ChatBubbleRow>();
            shown.emplace_back(bubble.id.toStdString(), bubble.time.toStdString());
        }
        return shown;
    };
    using Rows = std::vector<std::pair<std::string, std::string>>;
    test_support::ScopedTimeZone utc("UTC");
    QCoro::waitFor(model.select("c1"));
    EXPECT_EQ(rows(), (Rows{{"u1", "00:00"}, {"a1", "00:00"}, {"a2", "00:00"}}));
    {
        test_support::ScopedTimeZone tokyo("Asia/Tokyo");
        EXPECT_EQ(rows(), (Rows{{"u1", "09:00"}, {"a1", "09:00"}, {"a2", "09:00"}}));
    }
    model.setDraftText("And now?");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.streamText() == "Live"; }));
    const Rows sending = rows();
    ASSERT_EQ(sending.size(), 4u) << "the stored row a2 gives way to the live reply";
    EXPECT_EQ(sending[1].first, "a1");
    EXPECT_EQ(sending[2].first.rfind("local-user-", 0), 0u) << sending[2].first;
    EXPECT_EQ(sending[3].first, "streaming");
    model.clearSensitiveState();
    EXPECT_TRUE(rows().empty());
}

// A daemon started again holds what the last one stored, not what the chat saw: the list and the
// selected conversation are read again, once the turn the old daemon left has ended as cut off.
TEST_F(ModelFixture, ADaemonStartedAgainIsReadAgainOnceTheCutTurnHasEnded) {
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    QCoro::waitFor(model.refresh());
    QCoro::waitFor(model.select("c1"));
    // The old daemon's turn is cut off once the daemon started again has its replies.
    std::promise<void> restarted;
    daemon.on("chat_stream", [cut = restarted.get_future().share()](int fd, const json&) {
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a2"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "It was "}}));
        cut.wait();
    });
    model.setDraftText("And the invoice?");
    model.send();
    model.startReloadFromDaemon();

    json stored = kStoredTurn;
    stored.push_back({{"id", "u2"},
                      {"conversation_id", "c1"},
                      {"role", "user"},
                      {"content", "And the invoice?"},
                      {"created_at_ms", 20}});
    stored.push_back({{"id", "a2"},
                      {"conversation_id", "c1"},
                      {"role", "assistant"},
                      {"content", "It was"},
                      {"created_at_ms", 22},
                      {"status", "aborted"}});
    daemon.reply("chat_history", ok(stored));
    daemon.reply("chat_list", ok(json::array({{{"id", "c2"}, {"title", "Trip"}, {"updated_at_ms", 30}},
                                              {{"id", "c1"}, {"title", "Budget"}, {"updated_at_ms", 22}}})));
    restarted.set_value();
    ASSERT_TRUE(recall_testing::eventually([&] { return !model.isSending(); }));
    ASSERT_TRUE(recall_testing::eventually([&] { return model.conversations().size() == std::size_t{2}; }));
    // The stored row, not the local copy of the cut answer.
    ASSERT_TRUE(
        recall_testing::eventually([&] { return model.messages().size() == 4 && model.messages()[3].id == "a2"; }));
    EXPECT_EQ(model.messages()[3].status, "aborted");
    EXPECT_EQ(model.selectedID(), "c1");
}

// A daemon that never confirms the abort is listened to for a few seconds only.
TEST_F(ModelFixture, StopAbortsTheSelectedConversationAndReloadsIt) {
    daemon.on("chat_stream", [](int fd, const json&) {
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "In the"}}));
        wait_for_hangup(fd);
    });
    std::string abortedID;
    daemon.on("chat_abort", [&abortedID](int fd, const json& request) {
        abortedID = request.value("conversation_id", "");
        write_bytes(fd, ok(json::object()));
    });
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    model.setDraftText("hello");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.streamText() == std::string("In the"); }));
    model.stop();
    QCoro::waitFor(model.sendFinished());
    ASSERT_TRUE(recall_testing::eventually([&] { return abortedID == std::string("c1"); }));
    EXPECT_EQ(model.streamText(), "");
    EXPECT_EQ(model.messages().size(), 2u);
    EXPECT_EQ(model.conversations().size(), 1u);
    EXPECT_FALSE(model.errorMessage());
}

// The real client, noting on which thread the stream is opened.
class ThreadNotingClient final : public recall_client::VantorelChatServing {
public:
    explicit ThreadNotingClient(const std::string& socketPath) : client_(socketPath) {}

    recall_client::ChatStream chatStream(std::optional<std::string> conversationID, std::string message) override {
        openedOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return client_.chatStream(std::move(conversationID), std::move(message));
    }
    recall_client::ClientResult<std::vector<recall_client::ConversationMessage>> chatHistory(std::string id) override {
        return client_.chatHistory(std::move(id));
    }
    recall_client::ClientResult<std::vector<Conversation>> chatList() override { return client_.chatList(); }

    std::atomic<bool> openedOnGuiThread = true;

private:
    recall_client::UnixSocketDaemonClient client_;
};

TEST(ChatModelThreadTest, TheStreamIsOpenedOffTheGuiThread) {
    ScriptedDaemon daemon;
    daemon.reply("chat_stream", event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                                    event({{"kind", "done"}, {"message_id", "a1"}, {"conversation_id", "c1"}}));
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    auto client = std::make_shared<ThreadNotingClient>(daemon.path());
    VantorelChatModel model(client);
    model.setDraftText("hello");
    model.send();
    QCoro::waitFor(model.sendFinished());
    EXPECT_EQ(daemon.count("chat_stream"), 1u);
    EXPECT_FALSE(client->openedOnGuiThread);
    EXPECT_EQ(model.messages().size(), 2u);
}

// A history that answers only once it is let go, as a long conversation's read takes its time.
class HeldHistoryClient final : public recall_client::VantorelChatServing {
public:
    recall_client::ClientResult<std::vector<recall_client::ConversationMessage>> chatHistory(std::string id) override {
        if (id == "long") {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
        }
        recall_client::ConversationMessage message;
        message.id = id + "-1";
        message.conversation_id = id;
        message.content = "in " + id;
        return std::vector{message};
    }
    recall_client::ClientResult<std::vector<Conversation>> chatList() override { return {}; }
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// The user opens a long conversation, then a short one before the long one has arrived: the
// long one's late answer does not take the place of the conversation now selected.
TEST(ChatModelHistoryTest, AHistoryAnsweredAfterANewerSelectionIsDropped) {
    auto client = std::make_shared<HeldHistoryClient>();
    VantorelChatModel model(client);
    auto longRead = model.select("long");
    QCoro::waitFor(model.select("short"));
    ASSERT_EQ(model.messages().size(), 1u);
    client->release();
    // Until the long one's answer has been taken or dropped.
    QCoro::waitFor(std::move(longRead));
    EXPECT_EQ(model.selectedID(), "short");
    ASSERT_EQ(model.messages().size(), 1u);
    EXPECT_EQ(model.messages()[0].content, "in short");
    EXPECT_FALSE(model.isLoadingHistory());
}

// The chat window closes while a read runs: the reply, when it comes, touches nothing of the
// model (the sanitizer watches the freed model). The read runs on a pool that outlives the
// model, as the application's does.
TEST(ChatModelHistoryTest, AModelDestroyedWhileItsReadRunsIsLeftAlone) {
    auto client = std::make_shared<HeldHistoryClient>();
    shell::ClientCallPool calls;
    auto model = std::make_unique<VantorelChatModel>(client, VantorelChatModel::wallClockMs, calls);
    auto read = model->select("long");
    model.reset();
    client->release();
    QCoro::waitFor(std::move(read));
}

TEST(ChatModelStreamTest, AModelDestroyedMidTurnEndsItsStreamAndIsLeftAlone) {
    ScriptedDaemon daemon;
    std::atomic_bool hungUp = false;
    daemon.on("chat_stream", [&hungUp](int fd, const json&) {
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "half"}}));
        wait_for_hangup(fd);
        hungUp = true;
    });
    auto model =
        std::make_unique<VantorelChatModel>(std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.path()));
    model->setDraftText("hello");
    model->send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model->streamText() == std::string("half"); }));
    model.reset();
    EXPECT_TRUE(recall_testing::eventually([&] { return hungUp.load(); })) << "the stream is ended, not leaked";
}

TEST_F(ModelFixture, ClearingDuringATurnLeavesNothingAndDropsLateReplies) {
    daemon.on("chat_stream", [](int fd, const json&) {
        write_bytes(fd, event({{"kind", "started"}, {"message_id", "a1"}, {"conversation_id", "c1"}}) +
                            event({{"kind", "token"}, {"text", "secret"}}));
        wait_for_hangup(fd);
    });
    // The list answers only after the clear.
    std::promise<void> cleared;
    daemon.on("chat_list", [afterClear = cleared.get_future().share()](int fd, const json&) {
        afterClear.wait();
        write_bytes(fd, ok(kListed));
    });
    model.setDraftText("hello");
    model.send();
    ASSERT_TRUE(recall_testing::eventually([&] { return model.streamText() == std::string("secret"); }));
    model.startRefresh();
    model.clearSensitiveState();
    cleared.set_value();
    EXPECT_TRUE(
        recall_testing::holdsThroughout([&] { return model.conversations().empty(); }, std::chrono::milliseconds(400)))
        << "the list asked for before the clear never lands";
    EXPECT_FALSE(model.isLoadingList()) << "nor does it leave the list loading";
    EXPECT_TRUE(model.messages().empty());
    EXPECT_FALSE(model.selectedID());
    EXPECT_FALSE(model.isSending());
    EXPECT_EQ(model.streamText(), "");
    EXPECT_EQ(model.draft(), "");
    EXPECT_EQ(daemon.count("chat_abort"), 0u);
}

TEST_F(ModelFixture, DeletingTheSelectedConversationStartsANewOne) {
    daemon.reply("chat_history", ok(kStoredTurn));
    daemon.reply("chat_list", ok(kListed));
    daemon.reply("chat_delete", ok(json::object()));
    QCoro::waitFor(model.refresh());
    QCoro::waitFor(model.select("c1"));
    model.setDraftText("kept");
    QCoro::waitFor(model.deleteConversation("c1"));
    EXPECT_TRUE(model.conversations().empty());
    EXPECT_TRUE(model.isListFromDaemon()) << "the daemon's list, emptied by its own delete";
    EXPECT_FALSE(model.selectedID());
    EXPECT_TRUE(model.messages().empty());
    EXPECT_EQ(model.draft(), "kept");
    EXPECT_EQ(model.selectedTitle(), "New conversation");
}

TEST(ChatModelDaemonTest, AnUnreachableDaemonEmptiesTheListAndSaysSo) {
    VantorelChatModel model{std::make_shared<recall_client::UnixSocketDaemonClient>("/nonexistent/vantorel.sock")};
    EXPECT_FALSE(model.isListFromDaemon()) << "nothing listed yet";
    QCoro::waitFor(model.refresh());
    EXPECT_TRUE(model.conversations().empty());
    EXPECT_FALSE(model.isListFromDaemon());
    EXPECT_EQ(model.statusMessage(), "Chat is wired, but vantoreld is not serving it yet.");
    EXPECT_TRUE(model.errorMessage());
    EXPECT_FALSE(model.isLoadingList());
    EXPECT_EQ(VantorelChatModel::disconnectedNote(recall_client::RecordDecodeError{"x", "y"}),
              "Could not reach the Vantorel daemon.");
}

}  // namespace
}  // namespace vantorel::chat
