#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "vantorel/store/search/search_index.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::ScopedEnvironment;
using test_support::VaultTest;

// 2026-05-04 10:00:00Z, a slot start.
constexpr std::int64_t kDay = 1'777'888'800'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHour;
constexpr std::int64_t kInterval = 5'000;

class SummariesTest : public VaultTest {
protected:
    void SetUp() override {
        open_vault();
        session_ = vault_->moments().create_session(0)->id;
    }

    Summaries& summaries() { return vault_->summaries(); }

    std::string add_moment(std::int64_t at_ms, const std::string& app, const std::string& title,
                           std::optional<std::string> ocr = std::nullopt) {
        auto moment = vault_->moments().insert(session_, at_ms, "image/jpeg", bytes(16));
        if (!moment) throw std::runtime_error(moment.error().text());
        exec("UPDATE moments SET application_name = '" + app + "', window_title = '" + title + "' WHERE id = '" +
             moment->id + "'");
        if (ocr) {
            auto added = vault_->search_index().insert_text_evidence(TextEvidence{.session_id = session_,
                                                                                  .moment_id = moment->id,
                                                                                  .source = "ocr",
                                                                                  .text = *ocr,
                                                                                  .started_at_ms = at_ms,
                                                                                  .model_version = "test"});
            if (!added) throw std::runtime_error(added.error().text());
        }
        return moment->id;
    }

    SlotCard card_of(std::int64_t at_ms) {
        auto card = summaries().slot_card(at_ms, kInterval);
        if (!card) throw std::runtime_error(card.error().text());
        return *card;
    }

    static T2CardV2 summary_titled(std::string title) {
        return T2CardV2{.title = title,
                        .description = title + " desc",
                        .threads = {{.name = "Plan", .prose = "Wrote it"}},
                        .decisions = {"ship"},
                        .category = "work",
                        .confidence = 0.5F};
    }

    void put(const SlotCard& card, const T2CardV2& summary) {
        auto stored = summaries().put_t2_summary_v2(card, summary, "t2-agent", 42, 7);
        ASSERT_TRUE(stored) << stored.error().text();
    }

    ScopedEnvironment tz_{{"TZ", "UTC0"}};
    std::string session_;
};

TEST_F(SummariesTest, MomentRowsJoinTextAudioAndSnapshotFlags) {
    const std::string a = add_moment(kDay + 1'000, "Mail", "Inbox", "first");
    vault_->search_index().insert_text_evidence(
        {.session_id = session_, .moment_id = a, .source = "ocr", .text = "second", .started_at_ms = kDay + 1'000});
    const std::string b = add_moment(kDay + 2'000, "Term", "sh");
    vault_->search_index().insert_text_evidence({.session_id = session_,
                                                 .moment_id = b,
                                                 .source = "window",
                                                 .text = "not read",
                                                 .started_at_ms = kDay + 2'000});
    add_moment(kDay + 600'000, "Later", "x");
    ASSERT_TRUE(vault_->audio_queue().insert_segment(session_, AudioTrack::Microphone, kDay + 2'000, kDay + 9'000,
                                                     "audio/mp4", bytes(8)));

    auto rows = summaries().slot_moment_rows(kDay, kDay + 600'000);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 2U);
    EXPECT_EQ((*rows)[0].id, a);
    EXPECT_EQ((*rows)[0].ocr_text, "first\nsecond");
    EXPECT_FALSE((*rows)[0].has_audio);
    EXPECT_EQ((*rows)[1].id, b);
    EXPECT_EQ((*rows)[1].ocr_text, std::nullopt);
    EXPECT_TRUE((*rows)[1].has_audio);
    EXPECT_EQ((*rows)[1].application_name, "Term");
}

// Heard means captured while a segment ran, both ends included, whatever other segments began
// or ended around it.
TEST_F(SummariesTest, MomentsAreHeardExactlyWhileASegmentRuns) {
    const struct {
        std::int64_t start;
        std::int64_t end;
    } segments[] = {
        {kDay - 60'000, kDay + 20'000},  // begun before the span, long
        {kDay + 5'000, kDay + 6'000},    // inside the long one, ending first
        {kDay + 40'000, kDay + 50'000},  // its ends exactly on moments
        {kDay + 90'000, kDay + 95'000},  // between two moments
        {kDay + 700'000, kDay + 800'000},
    };
    for (const auto& segment : segments) {
        ASSERT_TRUE(vault_->audio_queue().insert_segment(session_, AudioTrack::Microphone, segment.start, segment.end,
                                                         "audio/mp4", bytes(8)));
    }
    const std::pair<std::int64_t, bool> moments[] = {
        {0, true},      {10'000, true},  {20'000, true},  {20'001, false},  {39'999, false},  {40'000, true},
        {50'000, true}, {50'001, false}, {85'000, false}, {100'000, false}, {599'999, false},
    };
    for (const auto& [offset, heard] : moments) add_moment(kDay + offset, "App", "t");

    auto rows = summaries().slot_moment_rows(kDay, kDay + 600'000);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), std::size(moments));
    for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].has_audio, moments[i].second) << "moment at +" << moments[i].first << " ms";
    }
}

TEST_F(SummariesTest, RewritingASlotKeepsItsIdAndCountsGenerations) {
    add_moment(kDay + 1'000, "Mail", "Inbox");
    const SlotCard card = card_of(kDay);
    T2CardV2 first = summary_titled(" \n First \t");
    first.category = "  spaced  ";
    put(card, first);
    const std::string id = text("SELECT id FROM slot_summaries");
    EXPECT_EQ(text("SELECT title FROM slot_summaries"), "First");
    EXPECT_EQ(text("SELECT category FROM slot_summaries"), "  spaced  ");
    EXPECT_EQ(text("SELECT bullets_json FROM slot_summaries"), R"(["Plan: Wrote it"])");
    EXPECT_EQ(text("SELECT threads_json FROM slot_summaries"), R"([{"name":"Plan","prose":"Wrote it"}])");
    EXPECT_EQ(count("SELECT schema_version FROM slot_summaries"), 2);

    put(card, summary_titled("Second"));
    EXPECT_EQ(text("SELECT id FROM slot_summaries"), id);
    EXPECT_EQ(count("SELECT generation FROM slot_summaries"), 2);
    EXPECT_EQ(text("SELECT title FROM slot_summaries"), "Second");
}

TEST_F(SummariesTest, ConcurrentRunsOnOneSlotNeverMixTheirFields) {
    add_moment(kDay + 1'000, "Mail", "Inbox");
    const SlotCard card = card_of(kDay);
    put(card, summary_titled("A"));
    std::atomic<bool> done = false;
    std::atomic<int> mixed = 0;
    std::thread reader([&] {
        while (!done) {
            auto overlays = summaries().slot_overlays_for_day(kDay - 10 * kHour, kDay + 14 * kHour);
            if (!overlays || overlays->size() != 1) continue;
            const StoredSlotOverlay& o = overlays->begin()->second;
            if (!o.description || *o.description != *o.title + " desc") ++mixed;
        }
    });
    std::vector<std::thread> writers;
    for (const char* title : {"A", "B"}) {
        writers.emplace_back([&, title] {
            for (int i = 0; i < 150; ++i)
                (void)summaries().put_t2_summary_v2(card, summary_titled(title), "t2-agent", i, 1);
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(text("SELECT description FROM slot_summaries"), text("SELECT title FROM slot_summaries") + " desc");
    EXPECT_EQ(count("SELECT generation FROM slot_summaries"), 301);
}

TEST_F(SummariesTest, PreviousTitlesSkipBlankRowsAndRunOldestFirst) {
    for (int i = 0; i < 6; ++i) add_moment(kDay + i * 600'000 + 1'000, "Mail", "Inbox");
    const char* titles[] = {"one", "two", "three", "four", "five", "six"};
    for (int i = 0; i < 6; ++i) put(card_of(kDay + i * 600'000), summary_titled(titles[i]));
    exec("UPDATE slot_summaries SET title = '   ' WHERE title = 'four'");
    exec("UPDATE slot_summaries SET title = NULL WHERE title = 'three'");
    auto titles_before = summaries().previous_slot_titles(kDay + 5 * 600'000, 3);
    ASSERT_TRUE(titles_before);
    EXPECT_EQ(*titles_before, (std::vector<PrevCard>{{"10:00", "one"}, {"10:10", "two"}, {"10:40", "five"}}));
    EXPECT_EQ(summaries().previous_slot_titles(kDay, std::numeric_limits<std::uint64_t>::max())->size(), 0U);
}

TEST_F(SummariesTest, OverlaysReadEachColumnOnItsOwn) {
    add_moment(kDay + 1'000, "Mail", "Inbox");
    put(card_of(kDay), summary_titled("Kept"));
    exec("UPDATE slot_summaries SET threads_json = '{\"not\":\"a list\"}', state = 'Done'");
    auto overlays = summaries().slot_overlays_for_day(kDay - 10 * kHour, kDay + 14 * kHour);
    ASSERT_TRUE(overlays) << overlays.error().text();
    StoredSlotOverlay o = overlays->at(kDay);
    EXPECT_EQ(o.title, "Kept");
    EXPECT_EQ(o.bullets, std::vector<std::string>{"Plan: Wrote it"});
    EXPECT_FALSE(o.threads);
    EXPECT_EQ(o.decisions, std::vector<std::string>{"ship"});
    EXPECT_FALSE(o.state);

    exec("UPDATE slot_summaries SET description = ''");
    EXPECT_FALSE(summaries().slot_overlays_for_day(kDay - 10 * kHour, kDay + 14 * kHour)->at(kDay).description);
    exec("UPDATE slot_summaries SET description = 'old', schema_version = 1");
    o = summaries().slot_overlays_for_day(kDay - 10 * kHour, kDay + 14 * kHour)->at(kDay);
    EXPECT_FALSE(o.description);
    EXPECT_FALSE(o.decisions);

    // A start that is no number lies on no day.
    exec("UPDATE slot_summaries SET slot_start_ms = 'text'");
    const auto unplaced = summaries().slot_overlays_for_day(kDay - 10 * kHour, kDay + 14 * kHour);
    ASSERT_TRUE(unplaced) << unplaced.error().text();
    EXPECT_TRUE(unplaced->empty());
}

TEST_F(SummariesTest, DaySummaryShowsFactsAndStoredSummaries) {
    EXPECT_EQ(summaries().day_summary(kDay, kInterval).value(),
              (DaySummary{.day = "2026-05-04", .day_start_ms = kDay - 10 * kHour, .day_end_ms = kDay + 14 * kHour}));
    for (int i = 0; i < 3; ++i) add_moment(kDay + 1'000 + i * 5'000, "Mail", "Inbox", "text " + std::to_string(i));
    const std::string late = add_moment(kDay + 2 * kHour + 1'000, "Term", "sh");
    put(card_of(kDay + 2 * kHour), summary_titled("Terminal"));
    ASSERT_TRUE(vault_->moments().remove(late));

    auto day = summaries().day_summary(kDay + 3 * kHour, kInterval);
    ASSERT_TRUE(day) << day.error().text();
    ASSERT_EQ(day->slots.size(), 2U);
    EXPECT_EQ(day->slots[0].state, SlotSummaryState::Degraded);
    EXPECT_FALSE(day->slots[0].title);
    EXPECT_EQ(day->slots[0].facts.moment_count, 3U);
    ASSERT_TRUE(day->slots[0].anchor_moment_id);
    EXPECT_EQ(day->slots[1].state, SlotSummaryState::Done);
    EXPECT_EQ(day->slots[1].title, "Terminal");
    EXPECT_EQ(day->slots[1].facts, SlotFacts::empty());
    EXPECT_FALSE(day->slots[1].anchor_moment_id);
}

// A slot summarised on one local day (here UTC's 4 May) lies on another once the zone changes
// (Tokyo's 5 May): the day it lies on now shows its summary.
TEST_F(SummariesTest, ADayShowsTheSummariesOfItsSlotsWrittenInAnotherZone) {
    const std::int64_t evening = kDay + 12 * kHour;  // 22:00Z, 07:00 the next morning in Tokyo
    add_moment(evening + 1'000, "Mail", "Inbox");
    put(card_of(evening), summary_titled("Flight"));
    EXPECT_EQ(text("SELECT local_day FROM slot_summaries"), "2026-05-04");

    const ScopedEnvironment tokyo{{"TZ", "Asia/Tokyo"}};
    auto day = summaries().day_summary(evening, kInterval);
    ASSERT_TRUE(day) << day.error().text();
    EXPECT_EQ(day->day, "2026-05-05");
    ASSERT_EQ(day->slots.size(), 1U);
    EXPECT_EQ(day->slots[0].title, "Flight");
    EXPECT_EQ(day->slots[0].state, SlotSummaryState::Done);
    auto before = summaries().day_summary(evening - kDayMs, kInterval);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->slots.empty()) << "the day it was written on in the other zone";
}

TEST_F(SummariesTest, DaysAcrossTheCutOverUseBothSlotLengths) {
    add_moment(kDay + 1'000, "Mail", "Inbox");
    add_moment(kDay + 2'400'000, "Mail", "Inbox");
    exec("INSERT INTO vault_meta (key, value_int) VALUES ('summary_slot_cutover_ms', " +
         std::to_string(kDay + 1'800'000) + ")");
    vault_.reset();
    open_vault();
    auto day = summaries().day_summary(kDay, kInterval);
    ASSERT_TRUE(day);
    ASSERT_EQ(day->slots.size(), 2U);
    EXPECT_EQ(day->slots[0].slot_end_ms - day->slots[0].slot_start_ms, 1'800'000);
    EXPECT_EQ(day->slots[1].slot_start_ms, kDay + 2'400'000);
    EXPECT_EQ(day->slots[1].slot_end_ms - day->slots[1].slot_start_ms, 600'000);
}

TEST_F(SummariesTest, HistoryPagesBackThroughDaysWithMoments) {
    for (const std::int64_t day : {kDay - 5 * kDayMs, kDay - 2 * kDayMs, kDay})
        add_moment(day + 1'000, "Mail", "Inbox");
    auto first = summaries().summary_history(std::nullopt, 2, kInterval);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->days.size(), 2U);
    EXPECT_EQ(first->days[0].day, "2026-05-04");
    EXPECT_EQ(first->days[1].day, "2026-05-02");
    EXPECT_TRUE(first->has_more);
    EXPECT_EQ(first->next_before_ms, first->days[1].day_start_ms);

    auto second = summaries().summary_history(first->next_before_ms, 2, kInterval);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->days.size(), 1U);
    EXPECT_EQ(second->days[0].day, "2026-04-29");
    EXPECT_FALSE(second->has_more);
    EXPECT_FALSE(second->next_before_ms);

    EXPECT_EQ(summaries().summary_history(std::nullopt, 0, kInterval)->days.size(), 1U);
    // A cursor inside a day returns that whole day, later slots included.
    add_moment(kDay + 5 * kHour, "Mail", "Inbox");
    auto mid_day = summaries().summary_history(kDay + kHour, 1, kInterval);
    ASSERT_EQ(mid_day->days.size(), 1U);
    EXPECT_EQ(mid_day->days[0].slots.size(), 2U);
}

TEST_F(SummariesTest, ExportShowsTheSlotAsStored) {
    add_moment(kDay + 1'000, "Mail", "Inbox");
    auto bare = summaries().slot_summary_export(kDay + 300'000, kInterval);
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_EQ(bare->state, SlotSummaryState::SkippedIdle);
    EXPECT_EQ(bare->facts.moment_count, 1U);
    EXPECT_EQ(bare->facts.apps.front().name, "Mail");
    EXPECT_FALSE(bare->schema_version || bare->summary || bare->generation || bare->producer || bare->produced_at_ms ||
                 bare->latency_ms);

    put(card_of(kDay), summary_titled("Stored"));
    exec("UPDATE slot_summaries SET description = NULL, state = 'paused', title = '  '");
    auto stored = summaries().slot_summary_export(kDay, kInterval);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, SlotSummaryState::Paused);
    EXPECT_EQ(stored->schema_version, 2);
    EXPECT_EQ(stored->generation, 1);
    EXPECT_EQ(stored->producer, "t2-agent");
    EXPECT_EQ(stored->latency_ms, 7);
    const auto& v2 = *stored->summary;
    EXPECT_EQ(v2.title, "  ");
    EXPECT_EQ(v2.description, "");
    EXPECT_EQ(v2.decisions, std::vector<std::string>{"ship"});
    EXPECT_EQ(v2.confidence, 0.5F);
    EXPECT_FALSE(v2.artifacts || v2.bullets);
    // The day view of the same row: a blank title is no title.
    EXPECT_EQ(summaries().day_summary(kDay, kInterval)->slots.front().title, std::nullopt);

    exec("UPDATE slot_summaries SET schema_version = 1, title = 'Old', bullets_json = 'broken', state = 'odd'");
    stored = summaries().slot_summary_export(kDay, kInterval);
    EXPECT_EQ(stored->state, SlotSummaryState::Degraded);
    const auto& v1 = *stored->summary;
    EXPECT_EQ(v1.title, "Old");
    EXPECT_EQ(v1.bullets, std::vector<std::string>{});
    EXPECT_EQ(v1.artifacts, std::vector<std::string>{});
    EXPECT_FALSE(v1.description || v1.threads || v1.entities || v1.decisions || v1.not_captured);
    exec("UPDATE slot_summaries SET title = NULL");
    EXPECT_FALSE(summaries().slot_summary_export(kDay, kInterval)->summary);
}

TEST_F(SummariesTest, SettledCardsAreCachedUntilMomentsLeave) {
    const std::string id = add_moment(kDay + 1'000, "Mail", "Inbox");
    const std::int64_t settled_at = kDay + 600'000 + kSlotSettledAfterMs;
    ASSERT_TRUE(summaries().slot_card_at(kDay, kInterval, settled_at - 1));
    EXPECT_EQ(summaries().cached_card_count(), 0U);
    ASSERT_TRUE(summaries().slot_card_at(kDay, kInterval, settled_at));
    EXPECT_EQ(summaries().cached_card_count(), 1U);
    // A hit ignores a different interval: the cached card comes back unchanged.
    const SlotCard cached = *summaries().slot_card_at(kDay, kInterval, settled_at);
    EXPECT_EQ(*summaries().slot_card_at(kDay, 60'000, settled_at), cached);

    ASSERT_TRUE(vault_->moments().remove(id));
    EXPECT_EQ(summaries().cached_card_count(), 0U);
    EXPECT_TRUE(summaries().slot_card_at(kDay, kInterval, settled_at)->evidence.moment_ids.empty());
}

TEST_F(SummariesTest, AFullCacheIsEmptiedBeforeTheNextCard) {
    const std::int64_t now = kDay + 200 * 600'000 + kSlotSettledAfterMs;
    for (int i = 0; i < 97; ++i) ASSERT_TRUE(summaries().slot_card_at(kDay + i * 600'000, kInterval, now));
    EXPECT_EQ(summaries().cached_card_count(), 1U);
    summaries().flush_card_cache();
    EXPECT_EQ(summaries().cached_card_count(), 0U);
}

TEST(SlotCardCacheTest, ACardBuiltAcrossAFlushIsNotStored) {
    SlotCardCache cache;
    const auto before = cache.find(0);
    cache.flush();  // a deletion began while the card was being built
    cache.store(0, SlotCard{}, before.generation);
    EXPECT_EQ(cache.size(), 0U);
    cache.store(0, SlotCard{}, cache.find(0).generation);
    EXPECT_EQ(cache.size(), 1U);
}

TEST_F(SummariesTest, AccessibilityTextReplacesShortOcrOnlyFromFourHundredCharacters) {
    const auto snapshot = [](std::size_t chars) {
        const std::string line(chars / 4, 'w');
        std::string children;
        for (int i = 0; i < 4; ++i) {
            children += std::string(i ? "," : "") + R"({"role":"AXStaticText","value":")" + line + R"("})";
        }
        const std::string json = R"({"captured_at_ms":0,"digest":{"selected_text":"chosen words"},)"
                                 R"("root":{"role":"AXGroup","children":[)" +
                                 children + "]}}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    };
    add_moment(kDay + 1'000, "Mail", "Inbox", "ocr text");
    add_moment(kDay + 700'000, "Mail", "Inbox", "ocr text");
    for (const auto& [at, chars] : {std::pair{kDay + 1'000, 400}, std::pair{kDay + 700'000, 396}}) {
        auto attached = vault_->accessibility_snapshots().attach(session_, at, "application/json", snapshot(chars),
                                                                 "Mail", std::nullopt);
        ASSERT_TRUE(attached && *attached);
    }
    const RunRow full = std::get<RunRow>(card_of(kDay).timeline.front());
    EXPECT_EQ(full.text_source, "ax");
    EXPECT_EQ(full.lines.size(), 1U);  // four equal lines
    EXPECT_EQ(full.selected, "chosen words");
    const SlotCard short_card = card_of(kDay + 600'000);
    const RunRow kept = std::get<RunRow>(short_card.timeline.at(1));
    EXPECT_EQ(kept.text_source, "ocr");
    EXPECT_EQ(kept.lines, std::vector<std::string>{"ocr text"});
    EXPECT_EQ(kept.selected, "chosen words");
    EXPECT_EQ(short_card.facts.ax_moment_count, 1U);
}

TEST_F(SummariesTest, TimelineRunsByCaptureTimeThenId) {
    EXPECT_TRUE(vault_->moments().timeline()->empty());
    const std::string later = add_moment(kDay + 5'000, "Mail", "Inbox");
    const std::string a = add_moment(kDay, "Mail", "Inbox", "seen");
    const std::string b = add_moment(kDay, "Mail", "Inbox");
    const auto [first, second] = std::minmax(a, b);
    const auto timeline = vault_->moments().timeline();
    ASSERT_TRUE(timeline);
    std::vector<std::string> ids;
    for (const Moment& moment : *timeline) ids.push_back(moment.id);
    EXPECT_EQ(ids, (std::vector<std::string>{first, second, later}));
    const auto since = vault_->moments().timeline_since(kDay + 5'000);
    ASSERT_TRUE(since);
    ASSERT_EQ(since->size(), 1U);
    EXPECT_EQ(since->front().id, later);
    EXPECT_EQ(since->front().ocr_text, std::nullopt);
    EXPECT_EQ(timeline->at(a == first ? 0 : 1).ocr_text, "seen");
}

}  // namespace
}  // namespace vantorel::store
