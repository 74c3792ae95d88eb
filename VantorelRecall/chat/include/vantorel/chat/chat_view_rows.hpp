// What the chat views bind, as typed values: a conversation of the sidebar, a transcript entry
// with its tool calls, reasoning rounds, progress and Markdown blocks, and the context meter.
// The model builds them from its records (VantorelChatModel's `conversations`, `bubbles`,
// `contextUsage` and `streamProgress`); the lists among them hold these values in QVariants, as
// the views' row lists and repeaters take them.
// Threading: plain values and pure functions; safe from any thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "vantorel/chat/chat_calendar.hpp"
#include "vantorel/chat/chat_transcript.hpp"
#include "vantorel/recall_client/chat_records.hpp"

namespace vantorel::chat {

// A stored conversation in the sidebar, keyed by its id.
struct ChatConversationEntry {
    Q_GADGET
    QML_VALUE_TYPE(chatConversationEntry)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString timestamp MEMBER timestamp)
    Q_PROPERTY(int messageCount MEMBER messageCount)

public:
    QString id;
    QString title;
    // When it last changed, as the list shows it ("14:05", "Yesterday", "Mar 5").
    QString timestamp;
    int messageCount = 0;
    bool operator==(const ChatConversationEntry&) const = default;
};

// One tool call of a reply's disclosure.
struct ChatToolRow {
    Q_GADGET
    QML_VALUE_TYPE(chatToolRow)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString argsJSON MEMBER argsJSON)
    Q_PROPERTY(QString resultNote MEMBER resultNote)
    Q_PROPERTY(bool truncated MEMBER truncated)

public:
    QString name;
    QString argsJSON;
    // Empty before the result has arrived.
    QString resultNote;
    bool truncated = false;
    bool operator==(const ChatToolRow&) const = default;
};

// One round of a reply's reasoning.
struct ChatReasoningRow {
    Q_GADGET
    QML_VALUE_TYPE(chatReasoningRow)
    Q_PROPERTY(int round MEMBER round)
    Q_PROPERTY(QString text MEMBER text)

public:
    int round = 0;
    QString text;
    bool operator==(const ChatReasoningRow&) const = default;
};

// The working indicator's lines while a reply streams; not `present` without progress.
struct ChatProgressRow {
    Q_GADGET
    QML_VALUE_TYPE(chatProgressRow)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(int round MEMBER round)

public:
    bool present = false;
    QString title;
    QString detail;
    int round = 0;
    bool operator==(const ChatProgressRow&) const = default;
};

// What a Markdown block of an answer is; QML reads them as `ChatBlockKind.Heading` and so on.
namespace ChatBlockKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatBlockKind)
enum class ChatBlockKind { Heading, Paragraph, MomentImage, BulletedList, NumberedList, Code, Quote, Rule };
Q_ENUM_NS(ChatBlockKind)
}  // namespace ChatBlockKinds
using ChatBlockKinds::ChatBlockKind;

// One Markdown block of an answer: its kind and the fields that kind has.
struct ChatBlockRow {
    Q_GADGET
    QML_VALUE_TYPE(chatBlockRow)
    Q_PROPERTY(vantorel::chat::ChatBlockKinds::ChatBlockKind kind MEMBER kind)
    Q_PROPERTY(int level MEMBER level)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString momentID MEMBER momentID)
    Q_PROPERTY(QStringList items MEMBER items)
    Q_PROPERTY(QString language MEMBER language)
    Q_PROPERTY(bool closed MEMBER closed)

public:
    ChatBlockKind kind = ChatBlockKind::Paragraph;
    // A heading's level.
    int level = 0;
    // A heading's, paragraph's, code block's or quote's text.
    QString text;
    // A moment citation's label and moment.
    QString label;
    QString momentID;
    // A list's items.
    QStringList items;
    // A code block's language (empty without one), and whether its fence is closed.
    QString language;
    bool closed = false;
    bool operator==(const ChatBlockRow&) const = default;
};

// Who an entry of the transcript is from; QML reads them as `ChatBubbleRole.User` and so on.
namespace ChatBubbleRoles {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatBubbleRole)
enum class ChatBubbleRole { User, Assistant, Compaction };
Q_ENUM_NS(ChatBubbleRole)
}  // namespace ChatBubbleRoles
using ChatBubbleRoles::ChatBubbleRole;

// One entry of the transcript, keyed by its id: a user message, a reply, or a compaction notice.
struct ChatBubbleRow {
    Q_GADGET
    QML_VALUE_TYPE(chatBubbleRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(vantorel::chat::ChatBubbleRoles::ChatBubbleRole role MEMBER role)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariantList tools MEMBER tools)
    Q_PROPERTY(QString toolSummary MEMBER toolSummary)
    Q_PROPERTY(bool isStreaming MEMBER isStreaming)
    Q_PROPERTY(bool showsBody MEMBER showsBody)
    Q_PROPERTY(QString time MEMBER time)
    Q_PROPERTY(vantorel::chat::ChatProgressRow progress MEMBER progress)
    Q_PROPERTY(QVariantList reasoning MEMBER reasoning)
    Q_PROPERTY(bool wasAborted MEMBER wasAborted)
    Q_PROPERTY(bool hasTruncatedEvidence MEMBER hasTruncatedEvidence)
    Q_PROPERTY(QString reasoningLabel MEMBER reasoningLabel)
    Q_PROPERTY(QVariantList blocks MEMBER blocks)

public:
    QString id;
    ChatBubbleRole role = ChatBubbleRole::Assistant;
    QString text;
    // Each a ChatToolRow.
    QVariantList tools;
    QString toolSummary;
    bool isStreaming = false;
    bool showsBody = false;
    QString time;
    ChatProgressRow progress;
    // Each a ChatReasoningRow.
    QVariantList reasoning;
    bool wasAborted = false;
    bool hasTruncatedEvidence = false;
    QString reasoningLabel;
    // Each a ChatBlockRow; a reply's only.
    QVariantList blocks;
    bool operator==(const ChatBubbleRow&) const = default;
};

// The context meter of the title bar; not `present` before a reply has reported its usage.
struct ChatUsageMeter {
    Q_GADGET
    QML_VALUE_TYPE(chatUsageMeter)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(double fraction MEMBER fraction)
    Q_PROPERTY(bool isTight MEMBER isTight)
    Q_PROPERTY(QString shortLabel MEMBER shortLabel)
    Q_PROPERTY(int percentUsed MEMBER percentUsed)
    Q_PROPERTY(QString helpText MEMBER helpText)

public:
    bool present = false;
    double fraction = 0;
    bool isTight = false;
    QString shortLabel;
    int percentUsed = 0;
    QString helpText;
    bool operator==(const ChatUsageMeter&) const = default;
};

namespace ChatViewRows {
[[nodiscard]] ChatConversationEntry conversation(const recall_client::Conversation& conversation, std::int64_t nowMs,
                                                 const ChatCalendar& calendar);
[[nodiscard]] ChatBubbleRow bubble(const ChatBubble& bubble, const ChatCalendar& calendar);
[[nodiscard]] ChatProgressRow progress(const std::optional<recall_client::ChatProgress>& progress);
[[nodiscard]] ChatUsageMeter usageMeter(const std::optional<recall_client::ChatContextUsage>& usage);
}  // namespace ChatViewRows

}  // namespace vantorel::chat
