#include "vantorel/overlay/recall_search_session.hpp"

#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

recall_client::RecallSearchHit hit(std::string moment, std::int64_t at, float score, std::string source = "ocr") {
    return {std::move(moment), "s", at, std::move(source), "text", score};
}

TEST(RecallSearchSession, GroupsHitsByMomentNewestFirstAndBestHitFirst) {
    const auto session =
        RecallSearchSession::make("notes", {hit("b", 2'000, 0.2), hit("", 9'000, 1.0), hit("a", 2'000, 0.5),
                                            hit("b", 2'000, 0.9, "audio"), hit("c", 5'000, 0.1)});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->totalHits, 4);
    ASSERT_EQ(session->frames.size(), 3u);
    EXPECT_EQ(session->frames[0].momentId, "c");
    EXPECT_EQ(session->frames[1].momentId, "a");
    EXPECT_EQ(session->frames[2].hits.front().source, "audio");
    EXPECT_EQ(session->selectedFrame()->momentId, "c");
    EXPECT_EQ(session->tallyLabel(), QString::fromUtf8("4 matches · 3 frames"));
    EXPECT_EQ(session->positionLabel(), "1/3");
    EXPECT_EQ(session->steppedIndex(-1), 0);
    EXPECT_EQ(session->steppedIndex(7), 2);
    EXPECT_FALSE(RecallSearchSession::make("x", {hit("", 1, 1)}));
    const auto single = RecallSearchSession::make("x", {hit("a", 1, 1)});
    EXPECT_EQ(single->tallyLabel(), QString::fromUtf8("1 match · 1 frame"));
}

TEST(RecallSearchSession, AFrameTakesTheTimeOfItsFirstHit) {
    const auto session =
        RecallSearchSession::make("notes", {hit("a", 3'000, 0.1), hit("b", 2'000, 0.5), hit("a", 1'000, 0.9)});
    ASSERT_TRUE(session);
    ASSERT_EQ(session->frames.size(), 2u);
    EXPECT_EQ(session->frames[0].momentId, "a") << "a's first hit is the newer one";
    EXPECT_EQ(session->frames[0].capturedAtMs, 3'000);
    EXPECT_EQ(session->frames[0].hits.front().score, 0.9F);
}

// Frames taken out: the tally counts what is left, and the selection stays on its frame or goes to
// the next older one left, the oldest left when none is older.
TEST(RecallSearchSession, FramesTakenOutKeepTheSelectionOnItsFrameOrTheNextOlder) {
    auto session = *RecallSearchSession::make("notes", {hit("d", 4'000, 1), hit("c", 3'000, 1), hit("c", 3'000, 0.5),
                                                        hit("b", 2'000, 1), hit("a", 1'000, 1)});
    const auto dropping = [](std::string ids) {
        return [ids](const SearchFrame& frame) { return ids.find(frame.momentId) != std::string::npos; };
    };
    struct Case {
        int selected;
        const char* dropped;
        const char* selectedAfter;
        const char* tally;
    };
    const Case cases[] = {
        {2, "d", "b", "4 matches · 3 frames"},
        {1, "dc", "b", "2 matches · 2 frames"},
        {2, "ab", "c", "3 matches · 2 frames"},
        {0, "", "d", "5 matches · 4 frames"},
    };
    for (const auto& c : cases) {
        session.selectedIndex = c.selected;
        const auto kept = session.without(dropping(c.dropped));
        ASSERT_TRUE(kept) << c.dropped;
        EXPECT_EQ(kept->selectedFrame()->momentId, c.selectedAfter) << c.dropped;
        EXPECT_EQ(kept->tallyLabel(), QString::fromUtf8(c.tally)) << c.dropped;
        EXPECT_EQ(kept->query, "notes");
    }
    EXPECT_FALSE(session.without(dropping("abcd"))) << "no frame left, no session";
}

}  // namespace
}  // namespace vantorel::overlay
