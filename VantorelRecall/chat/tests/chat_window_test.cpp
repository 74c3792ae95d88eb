// The chat window over a stand-in model whose values a test sets directly: the sidebar's list
// states, the empty state, the status strip's choice of message, and the transcript following
// its end while a reply grows until the user scrolls away.
#include <QQmlPropertyMap>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "chat_view_harness.hpp"
#include "vantorel/chat/chat_view_rows.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"

namespace vantorel::chat {
namespace {

using testing::ChatViewHarness;

// The values and operations of the chat model that the window uses; operations are counted.
class StandInChatModel : public QQmlPropertyMap {
    Q_OBJECT
public:
    StandInChatModel() : QQmlPropertyMap(this, nullptr) {
        insert({{"conversations", QVariantList{}},
                {"selectedID", QString()},
                {"draft", QString()},
                {"isSending", false},
                {"isLoadingList", false},
                {"isLoadingHistory", false},
                {"errorMessage", QString()},
                {"hasErrorMessage", false},
                {"statusMessage", QString()},
                {"contextUsage", QVariant::fromValue(ChatUsageMeter{})},
                {"selectedTitle", QStringLiteral("New conversation")},
                {"canSend", false},
                {"bubbles", QVariantList{}}});
    }
    void set(const QString& key, const QVariant& value) {
        insert(key, value);
        Q_EMIT valueChanged(key, value);
    }

    Q_INVOKABLE void startRefresh() { ++refreshes; }
    Q_INVOKABLE void startSelect(const QString&) {}
    Q_INVOKABLE void startDelete(const QString&) {}
    Q_INVOKABLE void startNew() {}
    Q_INVOKABLE void send() {}
    Q_INVOKABLE void stop() {}

    int refreshes = 0;
};

QVariantList longTranscript(int count, const QString& lastText) {
    QVariantList bubbles;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        const QString text = i == count - 1 ? lastText : QStringLiteral("Entry %1 with a few words in it").arg(i);
        ChatBubbleRow bubble;
        bubble.id = QStringLiteral("m%1").arg(i);
        bubble.role = user ? QStringLiteral("user") : QStringLiteral("assistant");
        bubble.text = text;
        bubble.showsBody = true;
        ChatBlockRow block;
        block.text = text;
        bubble.blocks = {QVariant::fromValue(block)};
        bubbles.push_back(QVariant::fromValue(bubble));
    }
    return bubbles;
}

double distanceFromEnd(QQuickItem* transcript) {
    const double originY = transcript->property("originY").toDouble();
    return originY + transcript->property("contentHeight").toDouble() -
           (transcript->property("contentY").toDouble() + transcript->height());
}

TEST(ChatWindowTest, SidebarEmptyStateAndStatusStripShowWhatTheModelHolds) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    EXPECT_EQ(model.refreshes, 1) << "the window refreshes the list when it is shown";
    EXPECT_EQ(harness.view()->width(), 960);
    EXPECT_EQ(harness.view()->height(), 660);

    EXPECT_TRUE(harness.shows("chat-list-empty"));
    EXPECT_TRUE(harness.shows("chat-empty-state"));
    model.set("isLoadingList", true);
    harness.settle();
    EXPECT_TRUE(harness.shows("chat-list-loading"));
    EXPECT_FALSE(harness.shows("chat-list-empty"));
    model.set("conversations", QVariantList{QVariant::fromValue(ChatConversationEntry{
                                   QStringLiteral("c1"), QStringLiteral("Invoices"), QStringLiteral("14:05"), 12})});
    harness.settle();
    EXPECT_FALSE(harness.shows("chat-list-loading")) << "a listed conversation stays shown while loading";
    EXPECT_TRUE(harness.shows("chat-conversation-list"));

    model.set("isSending", true);
    harness.settle();
    EXPECT_FALSE(harness.shows("chat-empty-state"));
    EXPECT_TRUE(harness.shows("chat-stop"));

    struct Strip {
        bool hasError;
        QString error;
        QString status;
        QString shown;
    };
    for (const Strip& c :
         {Strip{false, "", "", ""}, Strip{false, "", "Daemon unavailable", "Daemon unavailable"},
          Strip{true, "", "Daemon unavailable", ""}, Strip{true, "Chat failed", "Other", "Chat failed"}}) {
        model.set("hasErrorMessage", c.hasError);
        model.set("errorMessage", c.error);
        model.set("statusMessage", c.status);
        harness.settle();
        EXPECT_EQ(harness.shows("chat-status-strip"), !c.shown.isEmpty()) << c.status.toStdString();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(harness.find("chat-status")->property("text").toString(), c.shown);
        }
    }
}

// A listed conversation and a turn whose reply thought, looked something up and was stopped:
// every text of the window, the faint ones included, reads at 4.5:1 on what is behind it.
TEST(ChatWindowTest, EveryTextOfATurnReads) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    model.set("conversations", QVariantList{QVariant::fromValue(ChatConversationEntry{
                                   QStringLiteral("c1"), QStringLiteral("Invoices"), QStringLiteral("14:05"), 12})});
    model.set("selectedID", QStringLiteral("c1"));
    model.set("contextUsage", QVariant::fromValue(ChatUsageMeter{true, 0.2, false, QStringLiteral("6.4k / 32k"), 20,
                                                                 QStringLiteral("Context window")}));
    model.set("statusMessage", QStringLiteral("Daemon unavailable"));
    QVariantList bubbles = longTranscript(1, QStringLiteral("Where was the invoice?"));
    ChatBubbleRow reply;
    reply.id = QStringLiteral("a1");
    reply.text = QStringLiteral("It was open this morning.");
    reply.showsBody = true;
    reply.wasAborted = true;
    reply.reasoningLabel = QStringLiteral("Thought for 3s");
    reply.reasoning = {QVariant::fromValue(ChatReasoningRow{1, QStringLiteral("look it up")}),
                       QVariant::fromValue(ChatReasoningRow{2, QStringLiteral("read the moment")})};
    reply.toolSummary = QStringLiteral("Searched your day");
    reply.tools = {QVariant::fromValue(ChatToolRow{QStringLiteral("search"), QStringLiteral("{}"), {}, false})};
    ChatBlockRow block;
    block.text = reply.text;
    reply.blocks = {QVariant::fromValue(block)};
    bubbles.push_back(QVariant::fromValue(reply));
    model.set("bubbles", bubbles);
    harness.settle();
    harness.saveScreenshot(QStringLiteral("chat-turn"));
    EXPECT_EQ(recall_testing::illegibleTexts(harness.window().grabWindow(), *harness.view()).join('\n').toStdString(),
              "");
}

TEST(ChatWindowTest, TheTranscriptFollowsAGrowingReplyUntilTheUserScrollsAway) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    auto* transcript = harness.find("chat-transcript");
    ASSERT_NE(transcript, nullptr);

    model.set("isSending", true);
    model.set("bubbles", longTranscript(40, "Start"));
    harness.settle();
    EXPECT_LE(distanceFromEnd(transcript), 1.0);
    QString text = "Start";
    for (int i = 0; i < 6; ++i) {
        text += "\nanother line of the answer";
        model.set("bubbles", longTranscript(40, text));
        harness.settle();
        EXPECT_LE(distanceFromEnd(transcript), 1.0) << i;
    }
    EXPECT_FALSE(harness.shows("chat-jump-to-latest"));

    // The user scrolls up slowly on the touchpad, each step well under the follow distance: the
    // transcript stays where the user left it instead of snapping every step back to the end.
    const QPointF over = transcript->mapToScene(QPointF(transcript->width() / 2, transcript->height() / 2));
    const auto scroll = [&](Qt::ScrollPhase phase, int pixels) {
        QWheelEvent wheel(over, over, QPoint(0, pixels), QPoint(0, pixels), Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(&harness.window(), &wheel);
        QTest::qWait(16);
    };
    scroll(Qt::ScrollBegin, 0);
    for (int i = 0; i < 16; ++i) scroll(Qt::ScrollUpdate, 12);
    scroll(Qt::ScrollEnd, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!transcript->property("moving").toBool(), 3000);
    harness.settle();
    const double away = distanceFromEnd(transcript);
    ASSERT_GT(away, 40.0);
    QTRY_VERIFY_WITH_TIMEOUT(harness.shows("chat-jump-to-latest"), 2000);
    model.set("bubbles", longTranscript(40, text + "\nmore"));
    harness.settle();
    EXPECT_GT(distanceFromEnd(transcript), 40.0);

    // The latest button brings the end back and follows again.
    QMetaObject::invokeMethod(harness.find("chat-jump-to-latest"), "clicked");
    harness.settle();
    EXPECT_LE(distanceFromEnd(transcript), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!harness.shows("chat-jump-to-latest"), 2000);
}

}  // namespace
}  // namespace vantorel::chat

#include "chat_window_test.moc"
