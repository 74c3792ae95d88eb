#include "retention_fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::store {
namespace {

TEST_F(RetentionTest, OldestMomentsGoUntilTheExcessIsCovered) {
    add_moment("c", 300);
    add_moment("a", 100);
    add_moment("b", 200);
    limit_to(stored_bytes());
    EXPECT_EQ(moment_ids(), "a,b,c");  // exactly at the limit: nothing goes
    limit_to(stored_bytes() - 150);
    EXPECT_EQ(moment_ids(), "c");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);
}

TEST_F(RetentionTest, EqualCaptureTimesGoInIdOrder) {
    add_moment("m2", 100);
    add_moment("m1", 100);
    limit_to(stored_bytes() - 1);
    EXPECT_EQ(moment_ids(), "m2");
}

TEST_F(RetentionTest, FavouritesStayAndOrphanedAudioGoesEvenWhenNothingElseCan) {
    add_moment("fav", 100, 100, 1);
    exec(
        "INSERT INTO artifacts (id, content_type, byte_length) VALUES ('heard', 'audio/mp4', 10), "
        "('unheard', 'audio/mp4', 10)");
    exec(
        "INSERT INTO audio_segments (id, session_id, track, started_at_ms, ended_at_ms, audio_artifact_id) VALUES "
        "('covers-fav', 's', 'system', 50, 150, 'heard'), ('covers-nothing', 's', 'system', 500, 600, 'unheard')");
    exec(
        "INSERT INTO text_evidence (id, session_id, audio_segment_id, source, text, started_at_ms, model_version) "
        "VALUES ('t', 's', 'covers-nothing', 'transcript', 'words', 500, 'v')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('t', 'words')");
    limit_to(1);
    EXPECT_EQ(moment_ids(), "fav");
    EXPECT_EQ(text("SELECT group_concat(id) FROM audio_segments"), "covers-fav");
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 0);
}

TEST_F(RetentionTest, PackedMomentsGoWithTheirSegmentUnlessAFavouritePinsIt) {
    exec("INSERT INTO artifacts (id, content_type, byte_length) VALUES ('ivf', 'video/x-ivf; codec=av01', 1000)");
    exec(
        "INSERT INTO gop_segments (id, artifact_id, codec, encoder, width, height, frame_count, keyint, "
        "started_at_ms, ended_at_ms, status) VALUES ('g', 'ivf', 'av01', 'rav1e', 16, 16, 4, 4, 0, 4, 'ready')");
    exec(
        "INSERT INTO gop_pack_jobs (id, segment_id, state, created_at_ms, updated_at_ms, payload_json) "
        "VALUES ('job', 'g', 'done', 0, 0, '{}')");
    for (int i = 1; i <= 4; ++i) {
        const std::string id = "p" + std::to_string(i);
        exec("INSERT INTO moments (id, session_id, captured_at_ms, gop_segment_id, gop_index) VALUES ('" + id +
             "', 's', " + std::to_string(i) + ", 'g', " + std::to_string(i - 1) + ")");
        exec("INSERT INTO gop_frames VALUES ('g', " + std::to_string(i - 1) + ", '" + id + "', 1, 0, 1, 'h')");
    }
    exec("UPDATE moments SET is_favorite = 1 WHERE id = 'p4'");
    limit_to(1);
    EXPECT_EQ(moment_ids(), "p1,p2,p3,p4");  // a favourite pins the segment: no moment is a candidate

    // Without a favourite each moment holds (1000 + 44) / 4 = 261 bytes of the segment, but the
    // bytes only come free with the segment, so passes go on until its last moment is gone.
    exec("UPDATE moments SET is_favorite = 0 WHERE id = 'p4'");
    limit_to(stored_bytes() - 300);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);
    EXPECT_EQ(text("SELECT state || ':' || COALESCE(segment_id, 'none') FROM gop_pack_jobs"), "done:none");
}

TEST_F(RetentionTest, FailingPassRollsBackAndKeepsThePreviousLimit) {
    add_moment("old", 100);
    // The still is also an audio segment's file, so deleting its row breaks a foreign key.
    exec(
        "INSERT INTO audio_segments (id, session_id, track, started_at_ms, ended_at_ms, audio_artifact_id) "
        "VALUES ('shares-file', 's', 'system', 90, 110, 'still-old')");
    const std::uint64_t before = vault_->retention().storage_limit_bytes();
    auto set = vault_->retention().set_storage_limit_bytes(1);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_EQ(vault_->retention().storage_limit_bytes(), before);
    EXPECT_EQ(moment_ids(), "old");

    // The opening leaves the limit to finish_opening, which reports the failure; the vault serves.
    vault_.reset();
    raw_ = Database();
    auto reopened = try_open(1);
    ASSERT_TRUE(reopened) << reopened.error().text();
    auto finished = (*reopened)->finish_opening();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_EQ(moment_ids(), "old");
}

TEST_F(RetentionTest, InsertedMomentsAreKeptUnderTheLimit) {
    vault_.reset();
    raw_ = Database();
    open_vault(3 * (4096 + 44));
    for (int i = 0; i < 6; ++i) {
        auto moment = vault_->moments().insert("s", 1000 + i, "image/jpeg", bytes(4096));
        ASSERT_TRUE(moment) << moment.error().text();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments"), 3);
    EXPECT_EQ(count("SELECT MIN(captured_at_ms) FROM moments"), 1003);
    std::int64_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(artifacts_dir())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3);
}

// The limit is checked against a running total; it must follow every way artifact rows come and
// go, and the maintenance run must put a drifted or missing total right.
TEST_F(RetentionTest, RunningTotalMatchesTheFullSumThroughEveryChange) {
    const auto expect_matching = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(count("SELECT stored_bytes FROM artifact_totals"), stored_bytes());
    };
    expect_matching("opening");
    add_moment("raw", 100);
    exec("UPDATE artifacts SET byte_length = 7 WHERE id = 'still-raw'");
    expect_matching("rows written and resized directly");
    auto moment = vault_->moments().insert("s", 500, "image/jpeg", bytes(4096));
    ASSERT_TRUE(moment) << moment.error().text();
    auto put = vault_->artifacts().put("application/octet-stream", bytes(10));
    ASSERT_TRUE(put) << put.error().text();
    expect_matching("a stored moment and artifact");
    ASSERT_TRUE(vault_->artifacts().remove(*put));
    expect_matching("a removed artifact");
    limit_to(0);
    expect_matching("retention passes");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);

    add_moment("kept", 600);
    for (const char* damage : {"UPDATE artifact_totals SET stored_bytes = 3", "DELETE FROM artifact_totals"}) {
        exec(damage);
        ASSERT_TRUE(vault_->run_artifact_maintenance());
        expect_matching(damage);
    }
}

// A window title is stored on the first moment of a span that shows it; whichever way that
// moment goes, the next moment left of the span takes the title on, so it still matches.
TEST_F(RetentionTest, AWindowTitlePassesToTheNextMomentThatShowsIt) {
    const auto show = [&](const std::string& id, std::int64_t at_ms, const std::string& title) {
        add_moment(id, at_ms);
        exec("UPDATE moments SET window_title = '" + title + "' WHERE id = '" + id + "'");
        ASSERT_TRUE(vault_->search_index().index_window_title("s", id, at_ms, {.window_title = title + " "}));
    };
    show("a", 0, "Quarterly plan");
    show("b", 60'000, "Quarterly plan");
    show("e", 90'000, "Inbox");
    show("c", 120'000, "Quarterly plan");
    // Stored again: c's span ends here.
    show("d", 700'000, "Quarterly plan");
    const auto matches = [&] {
        std::vector<std::pair<std::string, std::int64_t>> found;
        const auto hits = vault_->search_index().search("quarterly", 10);
        EXPECT_TRUE(hits) << hits.error().text();
        for (const auto& hit : hits.value_or(std::vector<SearchHit>{})) {
            found.emplace_back(hit.moment_id, hit.captured_at_ms);
        }
        std::ranges::sort(found);
        return found;
    };
    using Matches = std::vector<std::pair<std::string, std::int64_t>>;
    ASSERT_EQ(matches(), (Matches{{"a", 0}, {"d", 700'000}}));

    ASSERT_TRUE(vault_->moments().remove("a"));
    EXPECT_EQ(matches(), (Matches{{"b", 60'000}, {"d", 700'000}}));
    ASSERT_TRUE(vault_->retention().delete_history(50'000, 70'000));
    EXPECT_EQ(matches(), (Matches{{"c", 120'000}, {"d", 700'000}}));
    // The oldest two go; no moment left before d shows the title.
    limit_to(stored_bytes() - 2 * 144);
    EXPECT_EQ(moment_ids(), "d");
    EXPECT_EQ(matches(), (Matches{{"d", 700'000}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts"), 1);
}

}  // namespace
}  // namespace vantorel::store
