#include "vantorel/chat/chat_transcript.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "vantorel/chat/chat_values.hpp"

namespace vantorel::chat {
namespace {

constexpr std::string_view kEnDash = "\u2013";

bool same_day(const summaries::LocalFields& a, const summaries::LocalFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string short_month_name(std::int32_t month, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), status);
    std::int32_t count = 0;
    const icu::UnicodeString* names = U_SUCCESS(status) ? symbols.getShortMonths(count) : nullptr;
    if (names == nullptr || count == 0) return fmt::format("{}", month);
    const std::int32_t index = month < 1 ? 0 : std::min(month, count) - 1;
    std::string name;
    names[index].toUTF8String(name);
    return name;
}

}  // namespace

ChatCalendar ChatCalendar::current() {
    return ChatCalendar{summaries::TimeZone::current(), icu::Locale::getDefault().getName()};
}

bool ChatBubble::hasTruncatedEvidence() const {
    return std::ranges::any_of(tools, &ChatToolCall::truncated);
}

bool ChatBubble::showsBody() const {
    // A reply stopped or failed before it wrote anything still says so.
    return !text.empty() || wasAborted || (isStreaming && reasoning.empty());
}

std::vector<summaries::MarkdownBlock> ChatBubble::markdownBlocks() const {
    if (role == recall_client::ChatRole::assistant) return summaries::StreamingMarkdown::blocks(text);
    return {summaries::MarkdownBlock{summaries::MarkdownBlock::Paragraph{text}}};
}

bool ChatAutoScrollState::measure(double distance, bool isUserScrolling) {
    distanceFromBottom = std::max(distance, 0.0);
    if (isUserScrolling) isFollowingLatest = distanceFromBottom <= kFollowDistance;
    return isFollowingLatest && distanceFromBottom > 1.0;
}

namespace ChatTranscript {

std::vector<ChatBubble> bubbles(std::span<const recall_client::ConversationMessage> messages, const LiveReply* sending,
                                std::int64_t nowMs) {
    std::vector<ChatBubble> list = storedBubbles(messages, sending != nullptr);
    if (sending == nullptr) return list;
    std::ranges::move(liveBubbles(*sending, nowMs), std::back_inserter(list));
    return list;
}

std::vector<ChatBubble> storedBubbles(std::span<const recall_client::ConversationMessage> messages, bool sending) {
    std::vector<ChatBubble> list;
    list.reserve(messages.size());
    for (const auto& message : messages) {
        if (sending && message.status == "streaming") continue;
        list.push_back(ChatBubble{message.id, recall_client::chatRole(message), message.content, toolCalls(message),
                                  false, message.created_at_ms, std::nullopt, reasoningRounds(message),
                                  wasAborted(message)});
    }
    return list;
}

std::vector<ChatBubble> liveBubbles(const LiveReply& sending, std::int64_t nowMs) {
    std::vector<ChatBubble> list;
    list.reserve(sending.compactions.size() + 1);
    for (const auto& notice : sending.compactions) {
        list.push_back(ChatBubble{"live-" + notice.id,
                                  recall_client::ChatRole::compaction,
                                  compactionSummary(notice),
                                  {},
                                  false,
                                  nowMs,
                                  std::nullopt,
                                  {},
                                  false});
    }
    list.push_back(ChatBubble{"streaming", recall_client::ChatRole::assistant, sending.text, sending.tools, true, nowMs,
                              sending.progress, sending.reasoning, false});
    return list;
}

std::vector<recall_client::ChatCompactionNotice> compactions(
    std::span<const recall_client::ConversationMessage> messages) {
    std::vector<recall_client::ChatCompactionNotice> notices;
    for (const auto& message : messages) {
        if (recall_client::chatRole(message) != recall_client::ChatRole::compaction) continue;
        notices.push_back(recall_client::ChatCompactionNotice{.id = message.id});
    }
    return notices;
}

}  // namespace ChatTranscript

namespace ChatTimeLabel {

std::string clock(std::int64_t ms, const ChatCalendar& calendar) {
    const auto local = calendar.zone.fieldsAt(ms);
    return fmt::format("{:02d}:{:02d}", local.hour, local.minute);
}

std::string listTimestamp(std::int64_t ms, std::int64_t nowMs, const ChatCalendar& calendar) {
    const auto local = calendar.zone.fieldsAt(ms);
    const auto now = calendar.zone.fieldsAt(nowMs);
    if (same_day(local, now)) return clock(ms, calendar);
    if (const auto yesterday = calendar.zone.addingDays(nowMs, -1);
        yesterday && same_day(local, calendar.zone.fieldsAt(*yesterday))) {
        return "Yesterday";
    }
    std::string label = fmt::format("{} {}", short_month_name(local.month, calendar.locale), local.day);
    if (local.year != now.year) label += fmt::format(", {}", local.year);
    return label;
}

std::string range(std::int64_t fromMs, std::int64_t toMs, const ChatCalendar& calendar) {
    return clock(fromMs, calendar) + std::string(kEnDash) + clock(toMs, calendar);
}

std::string slotRange(std::int64_t atMs, std::int64_t slotMinutes, const ChatCalendar& calendar) {
    constexpr std::int64_t kMinuteMs = 60'000;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (slotMinutes < 1) return clock(atMs, calendar);
    // A slot too long for the clock is named by its start alone.
    if (slotMinutes > kMax / kMinuteMs) return clock(atMs, calendar);
    const std::int64_t length = slotMinutes * kMinuteMs;
    const std::int64_t start = atMs >= 0 ? atMs - atMs % length : atMs;
    if (start > kMax - length) return clock(start, calendar);
    return range(start, start + length, calendar);
}

}  // namespace ChatTimeLabel
}  // namespace vantorel::chat
