#include "vantorel/chat/chat_view_rows.hpp"

#include <variant>

#include "vantorel/chat/chat_tool_log.hpp"
#include "vantorel/chat/chat_values.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::chat {
namespace {

using shell::q;

QStringList textList(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items) list.push_back(q(item));
    return list;
}

ChatToolRow toolRow(const ChatToolCall& call) {
    return {q(call.name), q(call.argsJSON), q(toolResultNote(call).value_or("")), call.truncated};
}

ChatBlockRow blockRow(const summaries::MarkdownBlock& block) {
    using summaries::MarkdownBlock;
    struct Row {
        static ChatBlockRow of(ChatBlockKind kind) {
            ChatBlockRow row;
            row.kind = kind;
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::Heading& b) const {
            ChatBlockRow row = of(ChatBlockKind::Heading);
            row.level = b.level;
            row.text = q(b.text);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::Paragraph& b) const {
            ChatBlockRow row = of(ChatBlockKind::Paragraph);
            row.text = q(b.text);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::MomentImage& b) const {
            ChatBlockRow row = of(ChatBlockKind::MomentImage);
            row.label = q(b.label);
            row.momentID = q(b.momentID);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::BulletedList& b) const {
            ChatBlockRow row = of(ChatBlockKind::BulletedList);
            row.items = textList(b.items);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::NumberedList& b) const {
            ChatBlockRow row = of(ChatBlockKind::NumberedList);
            row.items = textList(b.items);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::Code& b) const {
            ChatBlockRow row = of(ChatBlockKind::Code);
            row.language = b.language ? q(*b.language) : QString();
            row.text = q(b.text);
            row.closed = b.closed;
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::Quote& b) const {
            ChatBlockRow row = of(ChatBlockKind::Quote);
            row.text = q(b.text);
            return row;
        }
        ChatBlockRow operator()(const MarkdownBlock::Rule&) const { return of(ChatBlockKind::Rule); }
    };
    return std::visit(Row{}, block.value);
}

ChatBubbleRole bubbleRole(recall_client::ChatRole role) {
    switch (role) {
        case recall_client::ChatRole::user:
            return ChatBubbleRole::User;
        case recall_client::ChatRole::compaction:
            return ChatBubbleRole::Compaction;
        case recall_client::ChatRole::assistant:
            break;
    }
    return ChatBubbleRole::Assistant;
}

}  // namespace

namespace ChatViewRows {

ChatConversationEntry conversation(const recall_client::Conversation& conversation, std::int64_t nowMs,
                                   const ChatCalendar& calendar) {
    return {q(conversation.id), q(conversation.title),
            q(ChatTimeLabel::listTimestamp(conversation.updated_at_ms, nowMs, calendar)),
            int(conversation.message_count)};
}

ChatBubbleRow bubble(const ChatBubble& bubble, const ChatCalendar& calendar) {
    ChatBubbleRow row;
    row.id = q(bubble.id);
    row.role = bubbleRole(bubble.role);
    row.text = q(bubble.text);
    for (const auto& call : bubble.tools) row.tools.push_back(QVariant::fromValue(toolRow(call)));
    row.toolSummary = q(ChatToolSummary::collapsed(bubble.tools, calendar));
    row.isStreaming = bubble.isStreaming;
    row.showsBody = bubble.showsBody();
    row.time = q(ChatTimeLabel::clock(bubble.createdAtMs, calendar));
    row.progress = progress(bubble.progress);
    for (const auto& round : bubble.reasoning) {
        row.reasoning.push_back(QVariant::fromValue(ChatReasoningRow{int(round.round), q(round.text)}));
    }
    row.wasAborted = bubble.wasAborted;
    row.hasTruncatedEvidence = bubble.hasTruncatedEvidence();
    row.reasoningLabel = q(reasoningLabel(bubble.isStreaming, bubble.progress, bubble.reasoning.size()));
    if (bubble.role == recall_client::ChatRole::assistant) {
        for (const auto& block : bubble.markdownBlocks()) row.blocks.push_back(QVariant::fromValue(blockRow(block)));
    }
    return row;
}

ChatProgressRow progress(const std::optional<recall_client::ChatProgress>& progress) {
    if (!progress) return {};
    return {true, q(progressTitle(*progress)), q(progressDetail(*progress)), int(progress->round)};
}

ChatUsageMeter usageMeter(const std::optional<recall_client::ChatContextUsage>& usage) {
    if (!usage) return {};
    return {true,
            usageFraction(*usage),
            usageIsTight(*usage),
            q(usageShortLabel(*usage)),
            usagePercent(*usage),
            q(usageHelpText(*usage))};
}

}  // namespace ChatViewRows

}  // namespace vantorel::chat
