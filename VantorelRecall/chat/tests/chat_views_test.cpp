// The chat views and the small view models under them: inline Markdown never read as HTML, the
// link allow-list, the scroll-follow rules, the composer's keys, the bubble's parts and copy
// button, and the citation card's thumbnail states.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

#include "chat_view_harness.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/chat/chat_links.hpp"
#include "vantorel/chat/chat_scroll_follower.hpp"
#include "vantorel/chat/chat_thumbnail_loader.hpp"
#include "vantorel/chat/chat_view_rows.hpp"

namespace vantorel::chat {
namespace {

using testing::ChatViewHarness;

QStringList anchorsOf(const QTextDocument& document) {
    QStringList anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) anchors.push_back(it.fragment().charFormat().anchorHref());
        }
    }
    return anchors;
}

TEST(ChatViewsTest, InlineTextIsNeverHtmlAndLinksOnlyAllowedAddresses) {
    const QString markdown = QStringLiteral(
        "<b>raw</b> **bold** [site](https://example.com/a) [local](file:///etc/passwd) "
        "[script](javascript:alert(1)) [moment](vantorel://moment/abc-1)");
    ChatViewHarness harness("ChatInlineTextView.qml", {{"markdown", markdown}, {"width", 400}}, {420, 200});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    const auto* document = harness.view()->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    EXPECT_EQ(document->toPlainText(), "<b>raw</b> bold site local script moment");
    EXPECT_EQ(anchorsOf(*document), (QStringList{"https://example.com/a", "vantorel://moment/abc-1"}));
}

TEST(ChatViewsTest, LinksOpenOnlyMomentsAndWebAddresses) {
    struct Case {
        QString link;
        QString momentID;
    };
    const Case cases[] = {
        {"vantorel://moment/abc", "abc"},  {"vantorel://moment/AB-12-cd", "AB-12-cd"},
        {"vantorel://moment/", ""},        {"vantorel://moment", ""},
        {"vantorel://moments/abc", ""},    {"vantorel://moment/a/b", ""},
        {"vantorel://moment/abc?x=1", ""}, {"vantorel://moment/abc%20", ""},
        {"https://example.com", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatLinks::momentID(c.link), c.momentID) << c.link.toStdString();
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "vantorel://moment/abc", "mailto:a@b.c",
                                "https://", "ftp://example.com", "https://exa mple.com", ""}) {
        EXPECT_FALSE(ChatLinks::openWebLink(QString::fromLatin1(refused))) << refused;
    }
}

TEST(ChatViewsTest, TheTranscriptFollowsItsEndUntilTheUserScrollsAway) {
    struct Step {
        double distance;
        bool userScrolling;
        bool following;
        bool showsLatest;
        bool scrolls;
    };
    const Step steps[] = {
        {0, false, true, false, false},  {1, false, true, false, false},   {1.5, false, true, false, true},
        {40, true, true, false, true},   {40.5, true, false, true, false}, {300, false, false, true, false},
        {-12, true, true, false, false}, {500, true, false, true, false},  {std::nan(""), false, false, false, false},
    };
    ChatScrollFollower follower;
    for (const Step& step : steps) {
        const int before = follower.scrollRequest();
        follower.report(step.distance, step.userScrolling);
        EXPECT_EQ(follower.isFollowingLatest(), step.following) << step.distance;
        EXPECT_EQ(follower.showsLatestButton(), step.showsLatest) << step.distance;
        EXPECT_EQ(follower.scrollRequest() > before, step.scrolls) << step.distance;
    }

    // Scrolled up: new text does not move the transcript; a send, the latest button or another
    // conversation bring it back to the end.
    const auto scrolledAway = [&] {
        follower.report(300, true);
        ASSERT_FALSE(follower.isFollowingLatest());
    };
    scrolledAway();
    int before = follower.scrollRequest();
    follower.contentChanged();
    follower.sendingChanged(false);
    EXPECT_EQ(follower.scrollRequest(), before);
    follower.sendingChanged(true);
    EXPECT_TRUE(follower.isFollowingLatest());
    EXPECT_EQ(follower.scrollRequest(), before + 1);
    scrolledAway();
    follower.followLatest();
    EXPECT_TRUE(follower.isFollowingLatest());
    EXPECT_EQ(follower.distanceFromBottom(), 300) << "the latest button keeps the measured distance";
    scrolledAway();
    before = follower.scrollRequest();
    follower.selectionChanged();
    EXPECT_TRUE(follower.isFollowingLatest());
    EXPECT_FALSE(follower.showsLatestButton());
    EXPECT_EQ(follower.distanceFromBottom(), 0);
    EXPECT_EQ(follower.scrollRequest(), before + 1);
}

TEST(ChatViewsTest, ReturnSendsShiftReturnBreaksTheLineAndCompositionIsRespected) {
    ChatViewHarness harness("ChatComposerField.qml", {{"text", "hello"}, {"width", 400}, {"height", 60}}, {420, 80});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    QSignalSpy sent(harness.view(), SIGNAL(send()));
    QSignalSpy edited(harness.view(), SIGNAL(edited(QString)));
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    QMetaObject::invokeMethod(harness.view(), "focusField");
    auto* area = harness.find("chat-composer-text");
    ASSERT_NE(area, nullptr);
    area->setProperty("cursorPosition", 5);

    QTest::keyClick(&harness.window(), Qt::Key_Return);
    QTest::keyClick(&harness.window(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(area->property("text").toString(), "hello");

    QTest::keyClick(&harness.window(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(area->property("text").toString(), "hello\n");
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last()[0].toString(), "hello\n");

    // An input method composing: Return belongs to the composition.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(area, &composing);
    ASSERT_TRUE(area->property("inputMethodComposing").toBool());
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 2);

    // A send that clears the host's draft empties the field.
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(area, &commit);
    harness.view()->setProperty("text", QString());
    EXPECT_EQ(area->property("text").toString(), "");
}

// A finished reply "m1"; `shape` gives it the parts a case needs, and whether its body shows as
// the row builder decides it.
ChatBubbleRow assistant(const std::function<void(ChatBubbleRow&)>& shape = {}) {
    ChatBubbleRow bubble;
    bubble.id = QStringLiteral("m1");
    if (shape) shape(bubble);
    return bubble;
}

QVariantList paragraph(const QString& text) {
    ChatBlockRow block;
    block.text = text;
    return {QVariant::fromValue(block)};
}

// The compaction rule's summary stays on its line: a short one whole between the hairlines, a long
// one cut with an ellipsis at the rule's end, never running past it.
TEST(ChatViewsTest, TheCompactionRulesSummaryStaysWithinTheRule) {
    struct Case {
        QString text;
        bool cut;
    };
    const Case cases[] = {
        {"Compacted 4 messages", false},
        {"Dropped the oldest messages in this conversation to stay inside the model's context window", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ChatViewHarness harness("ChatCompactionRule.qml", {{"text", c.text}, {"width", 300}}, {320, 40});
        ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        const QQuickItem* summary = harness.find("compactionSummary");
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->property("truncated").toBool(), c.cut);
        const QRectF shown = summary->mapRectToItem(harness.view(), QRectF(0, 0, summary->width(), summary->height()));
        EXPECT_GT(shown.width(), 0);
        EXPECT_LE(shown.right(), 300.5);
    }
}

TEST(ChatViewsTest, ABubbleShowsThePartsItsReplyHas) {
    const ChatProgressRow progress{true, QStringLiteral("Working"), QStringLiteral("3.2s"), 0};
    const QVariantList reasoning{QVariant::fromValue(ChatReasoningRow{1, QStringLiteral("look it up")})};
    const QVariantList tools{
        QVariant::fromValue(ChatToolRow{QStringLiteral("search"), QStringLiteral("{}"), {}, false})};
    ChatBubbleRow user;
    user.id = QStringLiteral("u1");
    user.role = ChatBubbleRole::User;
    user.text = QStringLiteral("Hi");
    user.showsBody = true;
    struct Case {
        const char* name;
        ChatBubbleRow bubble;
        std::vector<const char*> visible;
    };
    const Case cases[] = {
        {"streaming, nothing yet",
         assistant([](ChatBubbleRow& b) {
             b.id = QStringLiteral("streaming");
             b.isStreaming = true;
             b.showsBody = true;
         }),
         {"chat-bubble-body", "chat-markdown", "chat-stream-caret"}},
        {"streaming with progress",
         assistant([&](ChatBubbleRow& b) {
             b.id = QStringLiteral("streaming");
             b.isStreaming = true;
             b.showsBody = true;
             b.progress = progress;
         }),
         {"chat-bubble-body", "chat-working-indicator"}},
        {"streaming reasoning",
         assistant([&](ChatBubbleRow& b) {
             b.id = QStringLiteral("streaming");
             b.isStreaming = true;
             b.reasoning = reasoning;
         }),
         {"chat-reasoning"}},
        {"finished tools only", assistant([&](ChatBubbleRow& b) { b.tools = tools; }), {"chat-tools"}},
        {"aborted with text",
         assistant([&](ChatBubbleRow& b) {
             b.text = QStringLiteral("Answer");
             b.showsBody = true;
             b.blocks = paragraph(b.text);
             b.wasAborted = true;
             b.tools = tools;
         }),
         {"chat-tools", "chat-bubble-body", "chat-markdown", "chat-stopped-note", "chat-copy-row"}},
        {"user", user, {"chat-bubble-body"}},
    };
    const char* parts[] = {"chat-reasoning", "chat-tools",        "chat-bubble-body",  "chat-working-indicator",
                           "chat-markdown",  "chat-stream-caret", "chat-stopped-note", "chat-copy-row"};
    for (const Case& c : cases) {
        ChatViewHarness harness("ChatBubbleView.qml", {{"bubble", QVariant::fromValue(c.bubble)}, {"width", 700}},
                                {720, 400});
        ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << c.name << ": " << harness.warnings().join('\n').toStdString();
        for (const char* part : parts) {
            const bool expected = std::ranges::find_if(c.visible, [&](const char* v) {
                                      return std::string_view(v) == part;
                                  }) != c.visible.end();
            EXPECT_EQ(harness.shows(part), expected) << c.name << ": " << part;
        }
    }
}

TEST(ChatViewsTest, CopyPutsTheMarkdownSourceOnTheClipboard) {
    const QString source = QStringLiteral("**Bold** and `code`");
    ChatViewHarness harness("ChatBubbleView.qml",
                            {{"bubble", QVariant::fromValue(assistant([&](ChatBubbleRow& b) {
                                  b.text = source;
                                  b.showsBody = true;
                                  b.blocks = paragraph(source);
                              }))},
                             {"width", 700}},
                            {720, 300});
    ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
    auto* button = harness.find("chat-copy-output-m1");
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
    EXPECT_EQ(harness.find("chat-copy-label")->property("text").toString(), "Copied");
    EXPECT_EQ(button->property("help").toString(), "Agent output copied");
    ASSERT_TRUE(recall_testing::eventually(
        [&] { return harness.find("chat-copy-label")->property("text").toString() == QString("Copy"); },
        std::chrono::milliseconds(4000)));
}

QByteArray pngBytes() {
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ChatViewsTest, ACitationCardLoadsItsThumbnailOrSaysItIsUnavailable) {
    const QByteArray png = pngBytes();
    ChatThumbnailLoader failing([](const QString&, timeline::BytesDone done) { done(std::nullopt); });
    ChatThumbnailLoader working([png](const QString&, timeline::BytesDone done) {
        done(common::SecureBuffer::copy_of(
            std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size()))));
    });
    struct Case {
        const char* momentID;
        ChatThumbnailLoader* loader;
        bool hasImage;
    };
    for (const Case& c :
         {Case{"m-none", nullptr, false}, Case{"m-failing", &failing, false}, Case{"m-working", &working, true}}) {
        ChatViewHarness harness("ChatMomentCitationView.qml",
                                {{"momentID", c.momentID},
                                 {"label", ""},
                                 {"thumbnailLoader", QVariant::fromValue(c.loader)},
                                 {"width", 440},
                                 {"height", 247.5}},
                                {460, 260});
        ASSERT_TRUE(harness.view()) << harness.errors().toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        auto* thumbnail = harness.find("citation-thumbnail");
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_TRUE(recall_testing::eventually([&] { return thumbnail->property("loadFinished").toBool(); },
                                               std::chrono::milliseconds(5000)));
        EXPECT_EQ(thumbnail->property("hasImage").toBool(), c.hasImage) << c.momentID;
        EXPECT_FALSE(harness.view()->isEnabled()) << "no moment handler";
    }
}

}  // namespace
}  // namespace vantorel::chat
