#include "vantorel/chat/chat_transcript.hpp"

#include <gtest/gtest.h>

namespace vantorel::chat {
namespace {

using recall_client::ConversationMessage;

ChatCalendar zone(const char* name) {
    return ChatCalendar{*summaries::TimeZone::named(name), "en_US"};
}

// 2026-12-17 14:10:00 UTC.
constexpr std::int64_t kNow = 1'797'516'600'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

TEST(ChatTranscriptTest, RebuildsCompactionNoticesFromHistory) {
    EXPECT_TRUE(ChatTranscript::compactions({}).empty());
    const std::vector<ConversationMessage> history{
        {.id = "u1", .role = "user", .content = "hi"},
        {.id = "c7", .role = "compaction", .content = "pruned"},
        {.id = "a1", .role = "assistant"},
    };
    EXPECT_EQ(ChatTranscript::compactions(history), (std::vector<recall_client::ChatCompactionNotice>{{.id = "c7"}}));
}

TEST(ChatTimeLabelTest, ClockFollowsTheZone) {
    EXPECT_EQ(ChatTimeLabel::clock(0, zone("UTC")), "00:00");
    EXPECT_EQ(ChatTimeLabel::clock(0, zone("Asia/Kolkata")), "05:30");
    EXPECT_EQ(ChatTimeLabel::clock(kNow, zone("UTC")), "14:10");
}

TEST(ChatTimeLabelTest, ListTimestamps) {
    const auto utc = zone("UTC");
    struct Case {
        const char* name;
        std::int64_t ms;
        std::int64_t now;
        const char* label;
    };
    const std::int64_t midnight = kNow - 14 * kHour - 10 * 60'000;
    const Case cases[] = {
        {"earlier today", kNow - 2 * kHour, kNow, "12:10"},
        {"yesterday evening", kNow - kDay + 6 * kHour, kNow, "Yesterday"},
        {"two days ago", kNow - 2 * kDay, kNow, "Dec 15"},
        {"an earlier year", kNow - 400 * kDay, kNow, "Nov 12, 2025"},
        {"tomorrow", kNow + kDay, kNow, "Dec 18"},
        {"just before midnight, seen after it", midnight - 60'000, midnight + 60'000, "Yesterday"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatTimeLabel::listTimestamp(c.ms, c.now, utc), c.label) << c.name;
}

TEST(ChatTimeLabelTest, SlotRanges) {
    const auto kolkata = zone("Asia/Kolkata");
    // 10:47 in Kolkata.
    const std::int64_t at = kNow - 8 * kHour - 53 * 60'000;
    EXPECT_EQ(ChatTimeLabel::clock(at, kolkata), "10:47");
    EXPECT_EQ(ChatTimeLabel::slotRange(at, 30, kolkata), "10:30\u201311:00");
    EXPECT_EQ(ChatTimeLabel::slotRange(at, 0, kolkata), "10:47");
    EXPECT_EQ(ChatTimeLabel::slotRange(at, -5, kolkata), "10:47");
}

}  // namespace
}  // namespace vantorel::chat
