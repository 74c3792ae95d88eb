// The chat window over a stand-in model whose values a test sets directly: the sidebar's list
// states, the empty state, the status strip's choice of message, and the transcript following
// its end while a reply grows until the user scrolls away.
#include <QQmlPropertyMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtGui/QAccessible>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "chat_view_harness.hpp"
#include "vantorel/recall_testing/eventually.hpp"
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
        bubble.role = user ? ChatBubbleRole::User : ChatBubbleRole::Assistant;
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

// A listed conversation and a turn whose reply thought, looked something up and was stopped.
void showStoppedTurn(StandInChatModel& model) {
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
}

// Whether an item draws text: a Text, or a TextEdit and what derives from them.
bool drawsText(const QQuickItem& item) {
    for (const QMetaObject* meta = item.metaObject(); meta != nullptr; meta = meta->superClass()) {
        const std::string_view name = meta->className();
        if (name == "QQuickText" || name == "QQuickTextEdit") return true;
    }
    return false;
}

// The texts shown under `item` that a screen reader never hears: the text is no element of the
// reader's own, and no element around it names or describes it.
void collectUnheard(QQuickItem* item, QStringList heard, QStringList& unheard) {
    if (!item->isVisible() || item->opacity() == 0) return;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
    const bool isElement = element != nullptr && element->role() != QAccessible::Client;
    if (isElement) {
        heard << element->text(QAccessible::Name) << element->text(QAccessible::Description);
    } else if (drawsText(*item)) {
        const QString text = item->property("text").toString().trimmed();
        const bool named = std::ranges::any_of(
            heard, [&](const QString& spoken) { return spoken.contains(text, Qt::CaseInsensitive); });
        if (!text.isEmpty() && !named) unheard << text;
    }
    for (QQuickItem* child : item->childItems()) collectUnheard(child, heard, unheard);
}

QString unheardTexts(QQuickItem* view) {
    QStringList unheard;
    collectUnheard(view, {}, unheard);
    return unheard.join('\n');
}

// Every text of the window, the faint ones included, reads at 4.5:1 on what is behind it.
TEST(ChatWindowTest, EveryTextOfATurnReads) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    showStoppedTurn(model);
    harness.settle();
    harness.saveScreenshot(QStringLiteral("chat-turn"));
    EXPECT_EQ(recall_testing::illegibleTexts(harness.window().grabWindow(), *harness.view()).join('\n').toStdString(),
              "");
}

// What a screen reader meets in each state of the window: every text shown is an element of its
// own or named by the control around it, the empty window's notes, a stopped reply's note and
// the working indicator of a reply that has written nothing yet among them.
TEST(ChatWindowTest, AScreenReaderHearsEveryTextTheWindowShows) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    harness.settle();
    EXPECT_EQ(unheardTexts(harness.view()).toStdString(), "") << "empty";
    model.set("isLoadingList", true);
    harness.settle();
    EXPECT_EQ(unheardTexts(harness.view()).toStdString(), "") << "loading";
    model.set("isLoadingList", false);
    showStoppedTurn(model);
    harness.settle();
    EXPECT_EQ(unheardTexts(harness.view()).toStdString(), "") << "a stopped turn";

    ChatBubbleRow working;
    working.id = QStringLiteral("streaming");
    working.isStreaming = true;
    working.showsBody = true;
    working.progress = ChatProgressRow{true, QStringLiteral("Working"), QStringLiteral("4s"), 1};
    model.set("bubbles", QVariantList{QVariant::fromValue(working)});
    model.set("isSending", true);
    harness.settle();
    ASSERT_TRUE(harness.shows("chat-working-indicator"));
    EXPECT_EQ(unheardTexts(harness.view()).toStdString(), "") << "working";
}

// The chat over the overlay as a keyboard meets it: it starts in the message field; Tab goes
// round every control, a conversation's delete button among them; and the keyboard is back in
// the message field once a stopped turn turns the stop button into a disabled Send.
TEST(ChatWindowTest, TheKeyboardStartsInTheMessageFieldAndReachesEveryControl) {
    StandInChatModel model;
    model.set("conversations", QVariantList{QVariant::fromValue(ChatConversationEntry{
                                   QStringLiteral("c1"), QStringLiteral("Invoices"), QStringLiteral("14:05"), 12})});
    ChatViewHarness harness("VantorelChatOverlay.qml",
                            {{"model", QVariant::fromValue(&model)}, {"width", 1100}, {"height", 760}}, {1100, 760});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    // As the overlay gives the chat the keyboard when it shows it.
    harness.view()->forceActiveFocus();
    harness.settle();
    QQuickItem* field = harness.find("chat-composer-text");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasActiveFocus());
    for (const char key : {'h', 'i'}) QTest::keyClick(&harness.window(), key);
    EXPECT_EQ(model.value("draft").toString(), "hi");
    model.set("draft", QString());

    // One press of Tab, as the overlay's window steps it.
    const auto tab = [&] {
        QQuickItem* next = harness.window().activeFocusItem()->nextItemInFocusChain(true);
        if (next != nullptr) next->forceActiveFocus(Qt::TabFocusReason);
        harness.settle();
        return harness.window().activeFocusItem();
    };
    QStringList round;
    for (int step = 0; step < 12; ++step) {
        QQuickItem* focused = tab();
        ASSERT_NE(focused, nullptr) << step;
        if (focused == field) break;
        round << focused->objectName();
    }
    EXPECT_TRUE(round.contains("chat-new-conversation")) << round.join(' ').toStdString();
    EXPECT_TRUE(round.contains("chat-delete-conversation")) << round.join(' ').toStdString();
    EXPECT_TRUE(round.contains("chat-close")) << round.join(' ').toStdString();
    EXPECT_TRUE(field->hasActiveFocus()) << "Tab came back round: " << round.join(' ').toStdString();

    model.set("isSending", true);
    harness.settle();
    ASSERT_EQ(tab(), harness.find("chat-stop"));
    model.set("isSending", false);
    harness.settle();
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// The chat over a screen whose controls react to the pointer: resting on the dimmed screen or
// on the window, the pointer lights nothing up behind the chat and brings out none of its tips,
// and a click on the dimmed screen closes the chat.
TEST(ChatWindowTest, NothingBehindTheChatAnswersThePointer) {
    StandInChatModel model;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\n"
        "import Vantorel.Chat\n"
        "Item {\n"
        "    width: 1100; height: 760\n"
        "    property alias behindHovered: behind.containsMouse\n"
        "    property alias chat: chat\n"
        "    MouseArea { id: behind; anchors.fill: parent; hoverEnabled: true }\n"
        "    VantorelChatOverlay { id: chat; anchors.fill: parent }\n"
        "}\n",
        QUrl());
    std::unique_ptr<QObject> created(component.createWithInitialProperties({}));
    auto* scene = qobject_cast<QQuickItem*>(created.get());
    ASSERT_NE(scene, nullptr) << component.errorString().toStdString();
    scene->property("chat").value<QQuickItem*>()->setProperty("model", QVariant::fromValue(&model));
    QQuickWindow window;
    window.resize(1100, 760);
    scene->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closed(scene->property("chat").value<QQuickItem*>(), SIGNAL(close()));

    for (const QPoint at : {QPoint(40, 40), QPoint(550, 380)}) {
        QTest::mouseMove(&window, at);
        EXPECT_TRUE(recall_testing::holdsThroughout([&] { return !scene->property("behindHovered").toBool(); },
                                                    std::chrono::milliseconds(50)))
            << at.x() << "," << at.y();
    }
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(closed.size(), 1);
}

TEST(ChatWindowTest, TheTranscriptFollowsAGrowingReplyUntilTheUserScrollsAway) {
    StandInChatModel model;
    ChatViewHarness harness("VantorelChatView.qml", {{"model", QVariant::fromValue(&model)}}, {960, 660});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    auto* transcript = harness.find("chat-transcript");
    ASSERT_NE(transcript, nullptr);

    model.set("isSending", true);
    model.set("bubbles", longTranscript(40, "Start"));
    // The caret blinks while the reply streams, so the window never rests: the follow is waited
    // for by where the transcript ends up, and its absence watched for a while.
    const auto atEnd = [&] { return recall_testing::eventually([&] { return distanceFromEnd(transcript) <= 1.0; }); };
    const auto staysAway = [&] {
        return recall_testing::holdsThroughout([&] { return distanceFromEnd(transcript) > 40.0; },
                                               std::chrono::milliseconds(150));
    };
    EXPECT_TRUE(atEnd()) << distanceFromEnd(transcript);
    QString text = "Start";
    for (int i = 0; i < 6; ++i) {
        text += "\nanother line of the answer";
        model.set("bubbles", longTranscript(40, text));
        EXPECT_TRUE(atEnd()) << i << ": " << distanceFromEnd(transcript);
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
    ASSERT_TRUE(recall_testing::eventually([&] { return !transcript->property("moving").toBool(); },
                                           std::chrono::milliseconds(3000)));
    harness.settle();
    const double away = distanceFromEnd(transcript);
    ASSERT_GT(away, 40.0);
    ASSERT_TRUE(recall_testing::eventually([&] { return harness.shows("chat-jump-to-latest"); },
                                           std::chrono::milliseconds(2000)));
    model.set("bubbles", longTranscript(40, text + "\nmore"));
    EXPECT_TRUE(staysAway()) << distanceFromEnd(transcript);

    // The latest button brings the end back and follows again.
    QMetaObject::invokeMethod(harness.find("chat-jump-to-latest"), "clicked");
    EXPECT_TRUE(atEnd()) << distanceFromEnd(transcript);
    ASSERT_TRUE(recall_testing::eventually([&] { return !harness.shows("chat-jump-to-latest"); },
                                           std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace vantorel::chat

#include "chat_window_test.moc"
