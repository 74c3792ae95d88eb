#include "vantorel/store/summaries/slot_card.hpp"

#include <gtest/gtest.h>

#include "vantorel/store/summaries/summary_json.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::store {
namespace {

constexpr std::int64_t S = 1'800'000'000'000;  // a slot start in UTC
constexpr std::int64_t E = S + 600'000;

SlotMomentRow row(std::string id, std::int64_t offset_ms, const char* app, const char* bundle, const char* title,
                  std::optional<std::string> ocr = std::nullopt) {
    return SlotMomentRow{.id = std::move(id),
                         .captured_at_ms = S + offset_ms,
                         .application_name = app ? std::optional<std::string>(app) : std::nullopt,
                         .bundle_identifier = bundle ? std::optional<std::string>(bundle) : std::nullopt,
                         .window_title = title ? std::optional<std::string>(title) : std::nullopt,
                         .ocr_text = std::move(ocr)};
}

std::vector<GapEntry> gaps_of(const SlotCard& card) {
    std::vector<GapEntry> gaps;
    for (const auto& entry : card.timeline) {
        if (const auto* gap = std::get_if<GapEntry>(&entry)) gaps.push_back(*gap);
    }
    return gaps;
}

std::vector<RunRow> runs_of(const SlotCard& card) {
    std::vector<RunRow> runs;
    for (const auto& entry : card.timeline) {
        if (const auto* run = std::get_if<RunRow>(&entry)) runs.push_back(*run);
    }
    return runs;
}

class SlotCardTest : public ::testing::Test {
protected:
    test_support::ScopedEnvironment tz_{{"TZ", "UTC0"}};
};

TEST_F(SlotCardTest, WorkedExample) {
    const std::vector<SlotMomentRow> rows = {
        row("a", 50'000, "Mail", "M", "Inbox"),   row("b", 55'000, "Mail", "M", "Inbox"),
        row("c", 60'000, "Browser", "W", "Docs"), row("d", 200'000, "Browser", "W", "Docs"),
        row("e", 205'000, "Mail", "M", "Inbox"),
    };
    const SlotCard card = build_slot_card_with_end(S, E, rows, 0, 5'000);

    std::vector<std::string> shape;
    for (const auto& entry : card.timeline) {
        if (const auto* gap = std::get_if<GapEntry>(&entry)) {
            shape.push_back("gap " + std::to_string(gap->start_ms - S) + "-" + std::to_string(gap->end_ms - S));
        } else {
            const auto& run = std::get<RunRow>(entry);
            shape.push_back(run.app + " " + run.title + " " + std::to_string(run.start_ms - S) + "-" +
                            std::to_string(run.end_ms - S));
        }
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"gap 0-50000", "Mail Inbox 50000-60000", "Browser Docs 60000-65000",
                                               "gap 65000-200000", "Browser Docs 200000-205000",
                                               "Mail Inbox 205000-210000", "gap 210000-600000"}));
    EXPECT_EQ(card.facts.apps, (std::vector<AppFact>{{"Mail", "M", 15'000}, {"Browser", "W", 10'000}}));
    EXPECT_EQ(card.facts.top_windows, (std::vector<std::string>{"Inbox", "Docs"}));
    EXPECT_EQ(card.facts.switch_count, 2U);
    EXPECT_EQ(card.facts.longest_focus_ms, 10'000);
    EXPECT_EQ(card.facts.moment_count, 5U);
    EXPECT_EQ(card.revisits, (std::vector<Revisit>{{"Mail · Inbox", 2, 15'000, {S + 50'000, S + 205'000}},
                                                   {"Browser · Docs", 2, 10'000, {S + 60'000, S + 200'000}}}));
    EXPECT_EQ(card.theme_key, "M|Inbox");
    EXPECT_EQ(card.state, SlotState::Ready);
    EXPECT_EQ(card.evidence.moment_ids, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(card.local_day, "2027-01-15");
}

TEST_F(SlotCardTest, NoRowsGiveTheEmptyCard) {
    const SlotCard card = build_slot_card_with_end(S, E, {}, 123'000, 5'000);
    EXPECT_EQ(card.state, SlotState::NoData);
    EXPECT_EQ(card.facts, SlotFacts::empty());
    EXPECT_EQ(card.facts.idle_ratio, 1.0F);
    EXPECT_TRUE(card.timeline.empty());
    EXPECT_FALSE(card.theme_key);
}

TEST_F(SlotCardTest, PiecesGapsAndTheCaptureInterval) {
    struct Case {
        const char* name;
        std::vector<SlotMomentRow> rows;
        std::int64_t interval;
        std::vector<GapEntry> gaps;
        std::size_t runs;
    };
    const Case cases[] = {
        {"one row: no leading gap, one interval long",
         {row("a", 10'000, "A", nullptr, "t")},
         5'000,
         {{S + 15'000, E}},
         1},
        {"45 s apart is one piece",
         {row("a", 10'000, "A", nullptr, "t"), row("b", 55'000, "A", nullptr, "t")},
         5'000,
         {{S + 60'000, E}},
         1},
        {"45.001 s apart is two pieces with a gap",
         {row("a", 10'000, "A", nullptr, "t"), row("b", 55'001, "A", nullptr, "t")},
         5'000,
         {{S + 15'000, S + 55'001}, {S + 60'001, E}},
         2},
        {"an interval below a second counts as one", {row("a", 10'000, "A", nullptr, "t")}, 200, {{S + 11'000, E}}, 1},
        {"the last piece never passes the slot end",
         {row("a", 598'000, "A", nullptr, "t")},
         5'000,
         {{S, S + 598'000}},
         1},
    };
    for (const Case& c : cases) {
        const SlotCard card = build_slot_card_with_end(S, E, c.rows, 0, c.interval);
        EXPECT_EQ(gaps_of(card), c.gaps) << c.name;
        EXPECT_EQ(runs_of(card).size(), c.runs) << c.name;
        EXPECT_LE(runs_of(card).back().end_ms, E) << c.name;
    }
}

TEST_F(SlotCardTest, StateFollowsRowsContentsAndIdleTime) {
    const std::vector<SlotMomentRow> same = {row("a", 0, "A", nullptr, "t", "x"),
                                             row("b", 5'000, "A", nullptr, "t", "x"),
                                             row("c", 10'000, "A", nullptr, "t", "x")};
    EXPECT_EQ(build_slot_card_with_end(S, E, same, 0, 5'000).state, SlotState::SkippedIdle);
    std::vector<SlotMomentRow> varied = same;
    varied[2].ocr_text = "y";
    EXPECT_EQ(build_slot_card_with_end(S, E, varied, 0, 5'000).state, SlotState::Ready);
    EXPECT_EQ(build_slot_card_with_end(S, E, varied, 479'999, 5'000).state, SlotState::Ready);
    const SlotCard idle = build_slot_card_with_end(S, E, varied, 600'000, 5'000);
    EXPECT_EQ(idle.state, SlotState::SkippedIdle);
    EXPECT_EQ(idle.facts.idle_ratio, 1.0F);
    EXPECT_EQ(build_slot_card_with_end(S, E, varied, 900'000, 5'000).facts.idle_ratio, 1.0F);
    EXPECT_EQ(build_slot_card_with_end(S, E, {same.begin(), same.begin() + 1}, 0, 5'000).state, SlotState::SkippedIdle);
}

TEST_F(SlotCardTest, LinesAreListedUnderTheFirstPieceThatShowedThem) {
    std::vector<SlotMomentRow> rows = {row("a", 0, "A", nullptr, "one", "Quarterly budget review\r\nshared line\n"),
                                       row("b", 5'000, "B", nullptr, "two", "something else"),
                                       row("c", 10'000, "A", nullptr, "one", "shared line")};
    rows[0].selected_text = "abc";
    rows[1].selected_text = "  picked   text ";
    rows[2].selected_text = "picked text";
    const auto runs = runs_of(build_slot_card_with_end(S, E, rows, 0, 5'000));
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].lines, (std::vector<std::string>{"Quarterly budget review", "shared line"}));
    EXPECT_EQ(runs[0].line_frames, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(runs[0].total_chars, 34U);
    EXPECT_EQ(runs[0].text_source, "ocr");
    EXPECT_FALSE(runs[0].selected);  // three characters
    EXPECT_EQ(runs[1].selected, "picked text");
    EXPECT_TRUE(runs[2].lines.empty());
    EXPECT_FALSE(runs[2].selected);
}

TEST_F(SlotCardTest, AnchorTitleAndSourceOfAPiece) {
    std::vector<SlotMomentRow> rows = {row("a", 0, "A", nullptr, nullptr), row("b", 5'000, "A", nullptr, nullptr)};
    rows[0].url = "https://x/3f2a9c1e-4b7d-4e21-9a0b-1c2d3e4f5a6b";
    rows[1].url = rows[0].url;
    rows[0].window_title = "Board";
    rows[1].window_title = "Board";
    RunRow run = runs_of(build_slot_card_with_end(S, E, rows, 0, 5'000)).front();
    EXPECT_EQ(run.moment_id, "b");  // no text: the later row
    EXPECT_EQ(run.title, "x/…");
    EXPECT_EQ(run.text_source, "none");
    EXPECT_TRUE(run.line_frames.empty());

    rows[0].url = "3f2a9c1e-4b7d-4e21-9a0b-1c2d3e4f5a6b";
    rows[1].url = rows[0].url;
    rows[0].ocr_text = "longer text";
    rows[1].ocr_text = "short";
    rows[1].text_from_ax = true;
    run = runs_of(build_slot_card_with_end(S, E, rows, 0, 5'000)).front();
    EXPECT_EQ(run.title, "Board");
    EXPECT_EQ(run.moment_id, "a");
    EXPECT_EQ(run.text_source, "mixed");
}

TEST_F(SlotCardTest, SwitchesCountAppsOnlyAndRevisitsWithoutTitleNameTheApp) {
    const std::vector<SlotMomentRow> rows = {row("a", 0, "A", nullptr, nullptr), row("b", 5'000, "B", nullptr, nullptr),
                                             row("c", 10'000, "A", nullptr, nullptr)};
    const SlotCard card = build_slot_card_with_end(S, E, rows, 0, 5'000);
    EXPECT_EQ(card.facts.switch_count, 2U);
    EXPECT_EQ(card.revisits, (std::vector<Revisit>{{"A", 2, 10'000, {S, S + 10'000}}}));
    const std::vector<SlotMomentRow> across_gap = {row("a", 0, "A", nullptr, "t"),
                                                   row("b", 100'000, "A", nullptr, "t")};
    EXPECT_EQ(build_slot_card_with_end(S, E, across_gap, 0, 5'000).facts.switch_count, 0U);
}

// A day's slots are built without timelines: whatever else a card says must not depend on it.
TEST_F(SlotCardTest, ACardWithoutItsTimelineSaysEverythingElseTheFullCardSays) {
    std::vector<SlotMomentRow> texts = {row("a", 0, "A", "a.app", "one", "Quarterly budget review\nshared line"),
                                        row("b", 5'000, "B", nullptr, "two", "something else"),
                                        row("c", 10'000, "A", "a.app", "one", "shared line"),
                                        row("d", 200'000, "B", nullptr, "two")};
    texts[1].selected_text = "picked text";
    texts[2].has_audio = true;
    texts[3].has_ax = true;
    texts[3].text_from_ax = true;
    texts[3].ocr_text = "read from the window";
    const std::vector<SlotMomentRow> unchanging = {row("a", 0, "A", nullptr, "t", "x"),
                                                   row("b", 5'000, "A", nullptr, "t", "x"),
                                                   row("c", 10'000, "A", nullptr, "t", "x")};
    struct Case {
        const char* name;
        std::vector<SlotMomentRow> rows;
        std::int64_t idle_ms;
    };
    const Case cases[] = {
        {"text, selections, audio and a gap", texts, 0},
        {"mostly idle", texts, 500'000},
        {"unchanging screens", unchanging, 0},
        {"no rows", {}, 0},
    };
    for (const Case& c : cases) {
        SlotCard full = build_slot_card_with_end(S, E, c.rows, c.idle_ms, 5'000);
        const SlotCard lean = build_slot_card_with_end(S, E, c.rows, c.idle_ms, 5'000, SlotCardTimeline::LeftOut);
        EXPECT_EQ(full.timeline.empty(), c.rows.empty()) << c.name;
        EXPECT_TRUE(lean.timeline.empty()) << c.name;
        full.timeline.clear();
        EXPECT_EQ(lean, full) << c.name;
    }
}

TEST_F(SlotCardTest, StoredFormOmitsWhatIsAbsent) {
    const std::string facts = stored_json(build_slot_card_with_end(S, E, {}, 0, 5'000).facts);
    EXPECT_EQ(facts.substr(facts.find("\"idle_ratio\"")), "\"idle_ratio\":1}");
}

}  // namespace
}  // namespace vantorel::store
