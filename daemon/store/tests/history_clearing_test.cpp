#include "retention_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/store/core/schema.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/proc_readings.hpp"

namespace vantorel::store {
namespace {

TEST_F(RetentionTest, HistoryClearingTakesTheRangeWithItsEnds) {
    add_moment("before", 99);
    add_moment("at-from", 100);
    add_moment("at-to", 200);
    add_moment("after", 201);
    // The index rows of the moments cleared go with them, those of the others stay.
    for (const char* id : {"before", "at-from", "at-to", "after"}) {
        const std::string evidence = std::string("text-") + id;
        exec(
            "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
            "VALUES ('" +
            evidence + "', 's', '" + id + "', 'ocr', 'words', 0, 'v')");
        exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('" + evidence + "', 'words')");
    }
    exec(
        "INSERT INTO artifacts (id, content_type, byte_length) VALUES ('audio-to-from', 'audio/mp4', 1), "
        "('audio-before', 'audio/mp4', 1)");
    exec(
        "INSERT INTO audio_segments (id, session_id, track, started_at_ms, ended_at_ms, audio_artifact_id) "
        "VALUES ('ends-at-from', 's', 'system', 50, 100, 'audio-to-from'), "
        "('ends-before', 's', 'system', 50, 99, 'audio-before')");
    exec(
        "INSERT INTO memories (id, start_ms, end_ms, summary, fingerprint, model_version) VALUES "
        "('ends-at-from', 50, 100, 's', 'f', 'v'), ('ends-before', 50, 99, 's', 'f', 'v')");
    exec(
        "INSERT INTO slot_summaries (id, slot_start_ms, slot_end_ms, local_day, state, schema_version, facts_json, "
        "evidence_json) VALUES ('ends-at-from', 0, 100, 'd', 's', 1, '{}', '[]'), "
        "('overlaps', 150, 250, 'd', 's', 1, '{}', '[]')");

    EXPECT_EQ(*vault_->retention().delete_history(200, 100), 0u);
    auto deleted = vault_->retention().delete_history(100, 200);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 2u);
    EXPECT_EQ(moment_ids(), "after,before");
    EXPECT_EQ(text("SELECT group_concat(evidence_id, ',') FROM (SELECT evidence_id FROM evidence_fts ORDER BY 1)"),
              "text-after,text-before");
    EXPECT_EQ(text("SELECT group_concat(id) FROM memories"), "ends-before");
    EXPECT_EQ(text("SELECT group_concat(id) FROM slot_summaries"), "ends-at-from");
    EXPECT_EQ(text("SELECT group_concat(id) FROM audio_segments"), "ends-before");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts WHERE id IN ('still-at-from', 'still-at-to')"), 0);
}

// Speech is stored once its segment ends: a segment heard in a cleared range before the clearing
// goes when it arrives, but a range that runs on past the clearing (the rest of today) takes
// nothing recorded after it.
TEST_F(RetentionTest, HistoryClearingDropsLateSpeechOnlyUpToTheClearing) {
    constexpr std::int64_t kHourMs = 3'600'000;
    const std::int64_t before_ms = common::now_ms();
    ASSERT_TRUE(vault_->retention().delete_history(before_ms - kHourMs, before_ms + kHourMs));
    const std::int64_t after_ms = common::now_ms();
    EXPECT_TRUE(vault_->retention().overlaps_cleared_history(before_ms - 60'000, after_ms + 1'000));
    EXPECT_FALSE(vault_->retention().overlaps_cleared_history(after_ms + 1'000, after_ms + 61'000));
    EXPECT_FALSE(vault_->retention().overlaps_cleared_history(before_ms - 2 * kHourMs, before_ms - kHourMs - 1));
}

// A moment of the range that cannot be deleted keeps its lot in place, index rows included: no
// moment stays behind unfindable.
TEST_F(RetentionTest, HistoryClearingThatFailsKeepsItsMomentsSearchable) {
    for (const auto& [id, at] : {std::pair{"first", 100}, std::pair{"refused", 150}}) {
        add_moment(id, at);
        exec(std::string("INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, "
                         "model_version) VALUES ('text-") +
             id + "', 's', '" + id + "', 'ocr', 'words', 0, 'v')");
        exec(std::string("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-") + id + "', 'words')");
    }
    exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON moments WHEN old.id = 'refused' BEGIN SELECT RAISE(ABORT, 'no'); "
        "END");

    EXPECT_FALSE(vault_->retention().delete_history(0, 200));
    EXPECT_EQ(moment_ids(), "first,refused");
    EXPECT_EQ(text("SELECT group_concat(evidence_id, ',') FROM (SELECT evidence_id FROM evidence_fts ORDER BY 1)"),
              "text-first,text-refused");
}

// A clearing cut short (here by a moment that cannot be deleted until the next start, as a kill
// between two lots leaves it) is withheld from every read once the vault is opened again, and
// finished after the opening: nothing of the range stays, index rows included, and the moments
// outside it are kept.
TEST_F(RetentionTest, AClearingCutShortIsWithheldAndFinishedAfterTheNextOpening) {
    add_moment("outside", 5'000);
    add_lots_with_words();
    exec("CREATE TRIGGER refuse BEFORE DELETE ON moments WHEN old.id = 'm1599' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(vault_->retention().delete_history(1000, 1599));
    ASSERT_GT(count("SELECT COUNT(*) FROM moments"), 1);
    exec("DROP TRIGGER refuse");

    open_vault();
    const auto shown = vault_->moments().timeline();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->front().id, "outside");
    EXPECT_EQ(**vault_->moments().by_id("outside"), shown->front());
    EXPECT_FALSE(*vault_->moments().by_id("m1599"));
    EXPECT_TRUE(vault_->search_index().search("words", 10)->empty());
    ASSERT_GT(count("SELECT COUNT(*) FROM moments"), 1);

    auto finished = vault_->finish_opening();
    ASSERT_TRUE(finished) << finished.error().text();
    EXPECT_EQ(moment_ids(), "outside");
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'"), 0);
    // Finished once: what is recorded in the range since shows, and a later opening keeps it.
    add_moment("later", 1500);
    EXPECT_EQ(vault_->moments().timeline()->size(), 2u);
    open_vault();
    ASSERT_TRUE(vault_->finish_opening());
    EXPECT_EQ(moment_ids(), "later,outside");
}

// While a clearing goes through its lots, what is left of its range is not shown by any read:
// moments, their text, stills, memories, activity and slot summaries; what lies outside is.
TEST_F(RetentionTest, WhileAClearingRunsNothingOfItsRangeIsShown) {
    add_moment("outside", 5'000);
    add_lots_with_words();
    exec(
        "INSERT INTO memories (id, start_ms, end_ms, summary, fingerprint, model_version) VALUES "
        "('inside', 1200, 1300, 's', 'f1', 'v'), ('after', 4000, 6000, 's', 'f2', 'v')");
    int lots_seen = 0;
    vault_->retention().set_before_next_lot([&] {
        ++lots_seen;
        SCOPED_TRACE(lots_seen);
        ASSERT_GT(count("SELECT COUNT(*) FROM moments WHERE captured_at_ms BETWEEN 1000 AND 1599"), 0);
        Moments& moments = vault_->moments();
        const auto timeline = moments.timeline();
        ASSERT_TRUE(timeline);
        ASSERT_EQ(timeline->size(), 1u);
        EXPECT_EQ(timeline->front().id, "outside");
        const std::pair<std::int64_t, std::int64_t> only_outside{5'000, 5'000};
        EXPECT_EQ(*moments.time_bounds(), only_outside);
        EXPECT_FALSE(*moments.by_id("m1599"));
        EXPECT_EQ(*moments.nearest(1599), "outside");
        EXPECT_EQ(*moments.latest_before(5'000), std::nullopt);
        EXPECT_TRUE(moments.ids_in_range(0, 10'000, 100)->size() == 1u);
        EXPECT_FALSE(*moments.ocr_evidence("m1599"));
        EXPECT_TRUE(*moments.withholds_artifact("still-m1599"));
        EXPECT_FALSE(*moments.withholds_artifact("still-outside"));
        EXPECT_TRUE(vault_->search_index().search("words", 10)->empty());
        const auto memories = vault_->memories().overlapping(0, 10'000, 10);
        ASSERT_EQ(memories->size(), 1u);
        EXPECT_EQ(memories->front().id, "after");
        const auto spans = vault_->activity().spans(0, 10'000, 10);
        ASSERT_TRUE(spans);
        for (const auto& span : *spans) EXPECT_GE(span.start_ms, 5'000);
    });
    ASSERT_EQ(*vault_->retention().delete_history(1000, 1599), 600u);
    EXPECT_EQ(lots_seen, 2);
    EXPECT_FALSE(*vault_->moments().withholds_artifact("still-m1599"));
    add_moment("later", 1500);
    EXPECT_EQ(vault_->moments().timeline()->size(), 2u);
}

// A read under way when a clearing begins ends before the clearing takes anything: a read that
// wrote its statement before the range was withheld would otherwise return what the first lots
// left of it. The read here is a pooled connection held; the clearing waits for it.
TEST_F(RetentionTest, AClearingTakesNothingWhileAReadThatBeganBeforeItIsUnderWay) {
    add_moment("outside", 5'000);
    add_lots_with_words();
    std::optional<ReadPool::Guard> read_under_way(vault_->read_pool().get());
    std::atomic<pid_t> clearing_thread = 0;
    auto clearing = std::async(std::launch::async, [&] {
        clearing_thread = static_cast<pid_t>(::gettid());
        return vault_->retention().delete_history(1000, 1599);
    });
    // Until the clearing has withheld its range and waits, or is through.
    ASSERT_TRUE(test_support::eventually(
        [&] {
            if (clearing.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return true;
            return clearing_thread != 0 && *vault_->moments().withholds_artifact("still-m1599") &&
                   test_support::own_thread_asleep(clearing_thread);
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE captured_at_ms BETWEEN 1000 AND 1599"), 600);
    read_under_way.reset();
    const auto deleted = clearing.get();
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 600u);
    EXPECT_EQ(moment_ids(), "outside");
}

// A search under way when a clearing begins (over a year's index it may take many seconds) does
// not hold the clearing back, and what it returns leaves the cleared range out: it found its hits
// on a snapshot from before the clearing, which was through before it ended, so it reads again.
TEST_F(RetentionTest, ASearchUnderWayNeitherHoldsAClearingBackNorReturnsWhatItTook) {
    add_moment("outside", 5'000);
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES ('text-outside', 's', 'outside', 'ocr', 'words', 5000, 'v')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-outside', 'words')");
    add_lots_with_words();
    std::future<StoreResult<std::uint64_t>> clearing;
    bool through_while_searching = false;
    int reads = 0;
    vault_->search_index().set_after_reading([&] {
        if (++reads > 1) return;
        clearing = std::async(std::launch::async, [&] { return vault_->retention().delete_history(1000, 1599); });
        through_while_searching = test_support::eventually(
            [&] { return clearing.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
            std::chrono::seconds(30));
    });
    const auto hits = vault_->search_index().search("words", 1000);
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_TRUE(through_while_searching) << "the clearing waited for the search";
    const auto deleted = clearing.get();
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 600u);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().moment_id, "outside");
    EXPECT_EQ(reads, 2);
}

// A stop (the daemon's shutdown) ends a clearing before its next lot, the one a client asked for
// and the one the opening left alike: what is left stays kept, and withheld, for the next opening.
TEST_F(RetentionTest, AStoppedClearingEndsBeforeItsNextLotAndIsFinishedLater) {
    add_moment("outside", 5'000);
    add_lots_with_words();
    const std::string left_in_range = "SELECT COUNT(*) FROM moments WHERE captured_at_ms BETWEEN 1000 AND 1599";
    vault_->retention().set_before_next_lot([&] { vault_->retention().stop(); });
    const auto stopped = vault_->retention().delete_history(1000, 1599);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), StoreError::Kind::Stopped);
    EXPECT_EQ(count(left_in_range), 600 - 256);
    EXPECT_EQ(vault_->moments().timeline()->size(), 1u);

    open_vault();
    vault_->retention().stop();
    const auto stopped_again = vault_->finish_opening();
    ASSERT_FALSE(stopped_again);
    EXPECT_EQ(stopped_again.error().kind(), StoreError::Kind::Stopped);
    EXPECT_EQ(count(left_in_range), 600 - 2 * 256);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'"), 1);

    open_vault();
    ASSERT_TRUE(vault_->finish_opening());
    EXPECT_EQ(moment_ids(), "outside");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'"), 0);
}

// A vault whose full-text deletions only marked words deleted, with a clearing cut short there
// (by an older build), still holds that clearing's words in the index's pages: once the vault is
// opened with deletions that take words out at once, the clearing's finishing merges them out.
TEST_F(RetentionTest, AClearingCutShortBeforeWordsWentAtOnceIsMergedOutOfTheIndex) {
    vault_.reset();
    exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 0)");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-cleared', 'quillwort')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-kept', 'harbour')");
    exec("DELETE FROM evidence_fts WHERE evidence_id = 'text-cleared'");
    exec("INSERT INTO vault_meta (key, value_int) VALUES ('history_clearing_from_ms:100', 200)");
    const std::string in_pages = "SELECT COUNT(*) FROM evidence_fts_data WHERE instr(CAST(block AS TEXT), 'quillwort')";
    ASSERT_GT(count(in_pages), 0);
    open_vault();
    ASSERT_TRUE(vault_->finish_opening());
    EXPECT_EQ(count(in_pages), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'harbour'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key = 'full_text_merge_owed'"), 0);
}

// A clearing cut short when the clock read later than it does at the next opening (the clock was
// set back meanwhile) is finished once: what is recorded after that opening, at times the old
// range reaches, stays, whether it comes before the work the opening leaves is done or at the
// openings that follow.
TEST_F(RetentionTest, AClearingFinishedAfterTheClockWasSetBackIsNotDoneAgain) {
    const std::int64_t now_ms = common::now_ms();
    add_moment("cleared", now_ms - 60'000);
    exec("INSERT INTO vault_meta (key, value_int) VALUES ('history_clearing_from_ms:1000', " +
         std::to_string(now_ms + 3'600'000) + ")");
    open_vault();
    add_moment("recorded", now_ms);
    const auto shown = vault_->moments().timeline();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 1u) << "what is recorded once the vault serves is withheld";
    ASSERT_TRUE(vault_->finish_opening());
    EXPECT_EQ(moment_ids(), "recorded");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'"), 0);
    add_moment("later", now_ms + 1);
    open_vault();
    ASSERT_TRUE(vault_->finish_opening());
    EXPECT_EQ(moment_ids(), "later,recorded");
}

// A range of several lots: every index row of its evidence goes, those written while the
// clearing runs included, and the index rows of the moments outside it stay.
TEST_F(RetentionTest, HistoryClearingOverManyLotsTakesEveryIndexRowOfTheRange) {
    const auto add_evidence = [&](const std::string& evidence, const std::string& moment) {
        exec(
            "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
            "VALUES ('" +
            evidence + "', 's', '" + moment + "', 'ocr', 'words', 0, 'v')");
        exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('" + evidence + "', 'words')");
    };
    add_moment("outside", 5'000);
    add_evidence("text-outside", "outside");
    for (int i = 0; i < 600; ++i) {
        const std::string id = "m" + std::to_string(1000 + i);
        add_moment(id, 1000 + i);
        add_evidence("text-" + id, id);
    }
    // The first lot's deletion writes evidence for a moment of the last lot, as recognition that
    // finishes during the clearing does.
    exec(
        "CREATE TRIGGER late AFTER DELETE ON moments WHEN old.id = 'm1000' BEGIN "
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES ('late', 's', 'm1599', 'ocr', 'later words', 0, 'v'); "
        "INSERT INTO evidence_fts (evidence_id, text) VALUES ('late', 'later words'); END");

    auto deleted = vault_->retention().delete_history(1000, 1599);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 600u);
    EXPECT_EQ(moment_ids(), "outside");
    EXPECT_EQ(text("SELECT group_concat(evidence_id, ',') FROM evidence_fts"), "text-outside");
    EXPECT_EQ(text("SELECT group_concat(id, ',') FROM text_evidence"), "text-outside");
}

// After a clearing none of the range's words can be read back from the vault's pages, whatever
// table held them: not from the full-text index's segments (a deletion there only marks a term
// deleted), not from its speech, not from the counted terms, and not from page images left in the
// write-ahead log. Read on a connection of its own, and from the files.
TEST_F(RetentionTest, HistoryClearingLeavesNoWordOfTheRangeInTheVaultFiles) {
    const auto add_text = [&](const std::string& moment, std::int64_t at_ms, const std::string& words) {
        add_moment(moment, at_ms);
        exec(
            "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
            "VALUES ('text-" +
            moment + "', 's', '" + moment + "', 'ocr', '" + words + "', " + std::to_string(at_ms) + ", 'v')");
        exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-" + moment + "', '" + words + "')");
    };
    add_text("shown", 150, "quillwort ledger");
    add_text("kept", 5'000'000, "harbour ledger");
    exec(
        "INSERT INTO text_df (kind, key, df, last_seen_ms) VALUES (1, 'quillwort', 1, 0), (1, 'ledger', 2, 4800000), "
        "(0, 'quillwort ledger', 1, 0)");
    const auto speak = [&](std::int64_t from_ms, std::int64_t to_ms, const std::string& words) {
        auto segment = vault_->audio_queue().insert_segment("s", AudioTrack::Microphone, from_ms, to_ms, "audio/mp4",
                                                            std::vector<std::uint8_t>(64, 7));
        if (!segment) throw std::runtime_error(segment.error().text());
        EXPECT_TRUE(vault_->audio_queue().complete(*segment, words, "asr", to_ms));
        return segment->audio_artifact_id;
    };
    const std::string heard = speak(-1000, 120, "nightjar");  // begins before the range
    const std::string kept_speech = speak(4'000'000, 4'100'000, "heron");

    auto deleted = vault_->retention().delete_history(100, 200);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 1u);

    for (const char* word : {"quillwort", "nightjar"}) {
        SCOPED_TRACE(word);
        const std::string found = std::string("instr(CAST(block AS TEXT), '") + word + "') > 0";
        EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts_data WHERE " + found), 0);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM text_evidence WHERE instr(text, '") + word + "') > 0"), 0);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM text_df WHERE instr(key, '") + word + "') > 0"), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'harbour'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'heron'"), 1);
    EXPECT_EQ(text("SELECT group_concat(key) FROM text_df"), "ledger");
    EXPECT_EQ(text("SELECT group_concat(audio_artifact_id) FROM audio_segments"), kept_speech);
    EXPECT_FALSE(std::filesystem::exists(artifacts_dir() / (heard + ".vnv1")));
    EXPECT_TRUE(std::filesystem::exists(artifacts_dir() / (kept_speech + ".vnv1")));
    const auto log = db_path().string() + "-wal";
    EXPECT_TRUE(!std::filesystem::exists(log) || std::filesystem::file_size(log) == 0);
    // Merged, as a few rows make much of this index: deletions take words out at once again.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT segid) FROM evidence_fts_idx"), 1);
    EXPECT_EQ(count("SELECT v FROM evidence_fts_config WHERE k = 'secure-delete'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key = 'full_text_merge_owed'"), 0);
}

// A clearing of a few rows of a large index takes their words out of the pages that hold them
// and leaves the index's segments as they were: it costs what it takes, not a merge of the index.
TEST_F(RetentionTest, AClearingOfFewRowsTakesTheirWordsOutWithoutMergingTheIndex) {
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
        "INSERT INTO evidence_fts (evidence_id, text) SELECT 'other-' || i, 'ledger ' || i FROM n");
    add_moment("shown", 150);
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES ('text-shown', 's', 'shown', 'ocr', 'quillwort ledger', 150, 'v')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-shown', 'quillwort ledger')");
    const std::string segments = "SELECT COUNT(DISTINCT segid) FROM evidence_fts_idx";
    const std::int64_t segments_before = count(segments);
    ASSERT_GT(segments_before, 1);

    auto deleted = vault_->retention().delete_history(100, 200);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts_data WHERE instr(CAST(block AS TEXT), 'quillwort') > 0"), 0);
    EXPECT_EQ(count(segments), segments_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'ledger'"), 8000);
}

// A word that began a page of the index leaves its start in the index's page directory when it
// is deleted in place: the clearing mends the directory, so no start of a cleared word stays,
// and the index still finds every word it keeps.
TEST_F(RetentionTest, AClearingInPlaceLeavesNoStartOfItsWordsInTheIndexDirectory) {
    std::string words;
    for (int i = 0; i < 600; ++i) words += fmt::format("quill{:04d} ", i);
    add_moment("shown", 150);
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES ('text-shown', 's', 'shown', 'ocr', '" +
        words + "', 150, 'v')");
    // One statement, so one segment of many pages, the cleared words among the others'.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
        "INSERT INTO evidence_fts (evidence_id, text) SELECT 'other-' || i, 'ledger q' || i || ' quilt' || i FROM n "
        "UNION ALL SELECT 'text-shown', '" +
        words + "'");
    const std::string starts = "SELECT COUNT(*) FROM evidence_fts_idx WHERE instr(CAST(term AS TEXT), 'quill') > 0";
    ASSERT_GT(count(starts), 0);

    auto deleted = vault_->retention().delete_history(100, 200);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(count(starts), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts_data WHERE instr(CAST(block AS TEXT), 'quill0') > 0"), 0);
    exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('integrity-check', 1)");
    for (const char* kept : {"q1", "q4000", "quilt1", "quilt7999", "ledger"}) {
        SCOPED_TRACE(kept);
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH '") + kept + "'"), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta WHERE key = 'full_text_merge_owed'"), 0);
}

// Merging the whole index costs a rewrite of it at a year of recording: a clearing that takes no
// moment and no speech leaves the index's segments as they were.
TEST_F(RetentionTest, AClearingThatTakesNothingLeavesTheFullTextIndexAsItWas) {
    // Each statement commits on its own, so each writes a segment of its own to be merged.
    for (const char* word : {"alder", "birch", "cedar"}) {
        exec(std::string("INSERT INTO evidence_fts (evidence_id, text) VALUES ('e-") + word + "', '" + word + "')");
    }
    const std::string structure = "SELECT hex(block) FROM evidence_fts_data WHERE id = 10";
    const std::string before = text(structure);
    auto deleted = vault_->retention().delete_history(100, 200);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 0u);
    EXPECT_EQ(text(structure), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'birch'"), 1);
}

// However a moment or a stretch of speech goes, its index rows are found by a keyed lookup: the
// deletion reads a small part of the index's stored text, however much of it the rest of the
// vault holds (here 8,000 rows of a kilobyte each). Counted as the bytes this process's read calls
// returned while the deletion ran: only the vault's connections read then, and the log was
// emptied into the database before, so each page they need is read from the files.
TEST_F(RetentionTest, DeletingMomentsReadsOnlyTheirOwnIndexRows) {
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
        "INSERT INTO evidence_fts (evidence_id, text) SELECT 'other-' || i, hex(zeroblob(500)) FROM n");
    const std::int64_t stored_text_bytes = count("SELECT SUM(length(c1)) FROM evidence_fts_content");
    const auto add_shown = [&](const std::string& id, std::int64_t at_ms) {
        add_moment(id, at_ms);
        exec(
            "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
            "VALUES ('text-" +
            id + "', 's', '" + id + "', 'ocr', 'quillwort', " + std::to_string(at_ms) + ", 'v')");
        exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-" + id + "', 'quillwort')");
    };
    const auto failure = [](const auto& outcome) { return outcome ? std::string() : outcome.error().text(); };
    const struct {
        const char* way;
        std::function<void()> arrange;
        std::function<std::string()> remove;  // the error's text, empty when it went
    } cases[] = {
        {"a history clearing", [&] { add_shown("cleared", 100); },
         [&] { return failure(vault_->retention().delete_history(100, 100)); }},
        {"the storage limit", [&] { add_shown("oldest", 100); },
         [&] { return failure(vault_->retention().set_storage_limit_bytes(0)); }},
        {"a removal", [&] { add_shown("removed", 100); }, [&] { return failure(vault_->moments().remove("removed")); }},
        {"a history clearing of speech",
         [&] {
             auto segment = vault_->audio_queue().insert_segment("s", AudioTrack::Microphone, 90, 110, "audio/mp4",
                                                                 std::vector<std::uint8_t>(64, 7));
             ASSERT_TRUE(segment) << segment.error().text();
             ASSERT_TRUE(vault_->audio_queue().complete(*segment, "quillwort", "asr", 110));
         },
         [&] { return failure(vault_->retention().delete_history(100, 100)); }},
    };
    for (const auto& deletion : cases) {
        SCOPED_TRACE(deletion.way);
        deletion.arrange();
        ASSERT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'quillwort'"), 1);
        open_vault();  // connections that have read nothing yet
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const long read_before = test_support::read_proc_io(::getpid(), "rchar").value_or(0);
        const auto removed = deletion.remove();
        const long read = test_support::read_proc_io(::getpid(), "rchar").value_or(0) - read_before;
        ASSERT_EQ(removed, "");
        EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'quillwort'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts"), 8000);
        EXPECT_LT(read, stored_text_bytes / 8) << read << " bytes read";
    }
}

// An older vault too large to get the index of its index rows at its opening opens without it; its
// first clearing makes it, and takes the range's index rows with it.
// A vault too large for its opening to index the full-text table's rows is cleared without that
// index, which making would hold the writer for as long as it reads every row's text.
TEST_F(RetentionTest, ALargeVaultWithoutTheIndexRowsIndexIsClearedWithoutMakingIt) {
    const std::string indexed = "SELECT COUNT(*) FROM sqlite_master WHERE name = 'evidence_fts_content_evidence'";
    ASSERT_EQ(count(indexed), 1);
    exec("DROP INDEX evidence_fts_content_evidence");
    exec("INSERT INTO evidence_fts (rowid, evidence_id, text) VALUES (" +
         std::to_string(kFullTextRowsIndexedAtOpening + 1) + ", 'text-kept', 'words')");
    add_moment("cleared", 100);
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES ('text-cleared', 's', 'cleared', 'ocr', 'words', 100, 'v')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-cleared', 'words')");
    open_vault();
    EXPECT_EQ(count(indexed), 0);
    auto deleted = vault_->retention().delete_history(100, 100);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(*deleted, 1u);
    EXPECT_EQ(count(indexed), 0);
    EXPECT_EQ(text("SELECT group_concat(evidence_id) FROM evidence_fts"), "text-kept");
}

}  // namespace
}  // namespace vantorel::store
