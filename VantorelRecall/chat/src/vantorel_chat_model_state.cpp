// The chat model's state as it changes and as the views read it: each setter notifies its view,
// and the rows, texts and meters the views bind to are made from the state here.
#include "vantorel/chat/vantorel_chat_model.hpp"

#include <algorithm>
#include <ranges>
#include <span>
#include <utility>

#include "vantorel/chat/chat_values.hpp"
#include "vantorel/chat/chat_view_rows.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::chat {
namespace {

using recall_client::ClientError;
using recall_client::ConversationMessage;
using shell::q;

// Every assignment notifies, equal values too: the views rely on hearing each one.
template <class Model, class T>
void assign(Model& model, T& member, T value, void (Model::*changed)()) {
    member = std::move(value);
    Q_EMIT(model.*changed)();
}

}  // namespace

// -- Notifying setters -----------------------------------------------------------------------

void VantorelChatModel::reportFailure(const ClientError& error) {
    setErrorMessage(error.description());
    setStatusMessage(disconnectedNote(error));
}

void VantorelChatModel::setConversations(std::vector<Conversation> value, bool fromDaemon) {
    isListFromDaemon_ = fromDaemon;
    assign(*this, conversations_, std::move(value), &VantorelChatModel::conversationsChanged);
}
void VantorelChatModel::setSelectedID(std::optional<std::string> value) {
    assign(*this, selectedID_, std::move(value), &VantorelChatModel::selectedIDChanged);
}
void VantorelChatModel::setMessages(std::vector<ConversationMessage> value, std::optional<StoredRows> rows) {
    // Messages added after those shown (the question just sent, a local answer) have only their
    // own rows built.
    if (!rows && storedRows_ && value.size() >= messages_.size() &&
        std::equal(messages_.begin(), messages_.end(), value.begin())) {
        rows = std::move(*storedRows_);
        const auto added = std::span<const ConversationMessage>(value).subspan(messages_.size());
        for (const ChatBubble& bubble : ChatTranscript::storedBubbles(added, rows->sending))
            rows->rows.push_back(QVariant::fromValue(ChatViewRows::bubble(bubble, rows->calendar)));
        rows->hasStreamingRow =
            rows->hasStreamingRow || std::ranges::any_of(added, [](const ConversationMessage& message) {
                return message.status == "streaming";
            });
    }
    storedRows_ = std::move(rows);
    assign(*this, messages_, std::move(value), &VantorelChatModel::messagesChanged);
}
void VantorelChatModel::setIsSending(bool value) {
    assign(*this, isSending_, std::move(value), &VantorelChatModel::isSendingChanged);
}
void VantorelChatModel::setIsLoadingList(bool value) {
    assign(*this, isLoadingList_, std::move(value), &VantorelChatModel::isLoadingListChanged);
}
void VantorelChatModel::setIsLoadingHistory(bool value) {
    assign(*this, isLoadingHistory_, std::move(value), &VantorelChatModel::isLoadingHistoryChanged);
}
void VantorelChatModel::setStreamText(std::string value) {
    assign(*this, streamText_, std::move(value), &VantorelChatModel::streamTextChanged);
}
void VantorelChatModel::setStreamTools(std::vector<ChatToolCall> value) {
    assign(*this, streamTools_, std::move(value), &VantorelChatModel::streamToolsChanged);
}
void VantorelChatModel::setStreamReasoning(std::vector<ChatReasoningRound> value) {
    assign(*this, streamReasoning_, std::move(value), &VantorelChatModel::streamReasoningChanged);
}
void VantorelChatModel::setErrorMessage(std::optional<std::string> value) {
    assign(*this, errorMessage_, std::move(value), &VantorelChatModel::errorMessageChanged);
}
void VantorelChatModel::setStatusMessage(std::optional<std::string> value) {
    assign(*this, statusMessage_, std::move(value), &VantorelChatModel::statusMessageChanged);
}
void VantorelChatModel::setContextUsage(std::optional<recall_client::ChatContextUsage> value) {
    assign(*this, contextUsage_, std::move(value), &VantorelChatModel::contextUsageChanged);
}
void VantorelChatModel::setCompactionNotices(std::vector<recall_client::ChatCompactionNotice> value) {
    assign(*this, compactionNotices_, std::move(value), &VantorelChatModel::compactionNoticesChanged);
}
void VantorelChatModel::setStreamProgress(std::optional<recall_client::ChatProgress> value) {
    assign(*this, streamProgress_, std::move(value), &VantorelChatModel::streamProgressChanged);
}

// -- What the views read ---------------------------------------------------------------------

QVariantList VantorelChatModel::conversationRows() const {
    const ChatCalendar calendar = ChatCalendar::current();
    const std::int64_t now = wallClockMs();
    QVariantList rows;
    for (const auto& conversation : conversations_) {
        rows.push_back(QVariant::fromValue(ChatViewRows::conversation(conversation, now, calendar)));
    }
    return rows;
}

QString VantorelChatModel::selectedIDText() const {
    return q(selectedID_.value_or(""));
}
QString VantorelChatModel::draftText() const {
    return q(draft_);
}
QString VantorelChatModel::streamTextValue() const {
    return q(streamText_);
}
QString VantorelChatModel::errorMessageText() const {
    return q(errorMessage_.value_or(""));
}
QString VantorelChatModel::statusMessageText() const {
    return q(statusMessage_.value_or(""));
}
QString VantorelChatModel::selectedTitleText() const {
    return q(selectedTitle());
}

ChatUsageMeter VantorelChatModel::contextUsageMeter() const {
    return ChatViewRows::usageMeter(contextUsage_);
}

ChatProgressRow VantorelChatModel::streamProgressRow() const {
    return ChatViewRows::progress(streamProgress_);
}

VantorelChatModel::StoredRows VantorelChatModel::buildStoredRows(const std::vector<ConversationMessage>& messages,
                                                                 bool sending, ChatCalendar calendar) {
    StoredRows built{
        std::move(calendar),
        sending,
        std::ranges::any_of(messages, [](const ConversationMessage& message) { return message.status == "streaming"; }),
        {}};
    built.rows.reserve(qsizetype(messages.size()));
    for (const ChatBubble& bubble : ChatTranscript::storedBubbles(messages, sending))
        built.rows.push_back(QVariant::fromValue(ChatViewRows::bubble(bubble, built.calendar)));
    return built;
}

QVariantList VantorelChatModel::bubbleRows() const {
    ChatCalendar calendar = ChatCalendar::current();
    if (!storedRows_ || storedRows_->calendar != calendar ||
        (storedRows_->hasStreamingRow && storedRows_->sending != isSending_)) {
        storedRows_ = buildStoredRows(messages_, isSending_, std::move(calendar));
    }
    QVariantList rows = storedRows_->rows;
    if (!isSending_) return rows;
    const LiveReply live{streamText_, streamTools_, streamReasoning_, compactionNotices_, streamProgress_};
    for (const ChatBubble& bubble : ChatTranscript::liveBubbles(live, wallClockMs()))
        rows.push_back(QVariant::fromValue(ChatViewRows::bubble(bubble, storedRows_->calendar)));
    return rows;
}

}  // namespace vantorel::chat
