#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/store/artifacts/gop_segments.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::VaultTest;

class GopSegmentsTest : public VaultTest {
protected:
    void SetUp() override {
        open_vault();
        auto session = vault_->moments().create_session(0);
        ASSERT_TRUE(session);
        session_id_ = session->id;
    }

    GopSegments& gops() { return vault_->gop_segments(); }

    std::string add_moment(std::int64_t at_ms) {
        const auto still = bytes(40, std::uint8_t(at_ms));
        auto moment = vault_->moments().insert(session_id_, at_ms, "image/jpeg", still);
        if (!moment) throw std::runtime_error(moment.error().text());
        exec("UPDATE moments SET width = 64, height = 48 WHERE id = '" + moment->id + "'");
        return moment->id;
    }

    GopCommit commit_of(const std::vector<std::string>& ids) {
        GopCommit commit{.moment_ids = ids,
                         .frames = {},
                         .ivf = ivf_,
                         .codec = "av01",
                         .encoder = "rav1e",
                         .encoder_version = "0.5",
                         .width = 64,
                         .height = 48,
                         .keyint = std::uint16_t(ids.size()),
                         .started_at_ms = 1,
                         .ended_at_ms = 2,
                         .content_hash = std::string(64, 'a')};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            commit.frames.push_back({.byte_offset = std::uint32_t(32 + i * 20),
                                     .byte_length = 8,
                                     .content_hash = common::Blake3Hash{std::uint8_t(i)},
                                     .frame_index = std::uint16_t(i),
                                     .is_keyframe = i == 0});
        }
        return commit;
    }

    std::string commit_ready(const std::vector<std::string>& ids) {
        auto segment = gops().commit_gop(commit_of(ids));
        if (!segment) throw std::runtime_error(segment.error().text());
        if (auto ready = gops().mark_gop_ready(*segment); !ready) throw std::runtime_error(ready.error().text());
        return *segment;
    }

    std::int64_t files() {
        std::int64_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(artifacts_dir())) n += entry.is_regular_file();
        return n;
    }
    std::int64_t artifact_rows() { return count("SELECT COUNT(*) FROM artifacts"); }
    std::string assignments() {
        return text(
            "SELECT group_concat(COALESCE(gop_index, '-'), ',') FROM (SELECT gop_index FROM moments "
            "ORDER BY captured_at_ms)");
    }

    std::string session_id_;
    std::vector<std::uint8_t> ivf_ = std::vector<std::uint8_t>(96, 0x33);
};

TEST_F(GopSegmentsTest, CandidatesAreColdUnpackedKnownSizedStillsOutsideTheNewestAndTheLockScreen) {
    const std::string old_still = add_moment(1'000);
    const std::string login = add_moment(2'000);
    exec("UPDATE moments SET application_name = 'LoginWindow' WHERE id = '" + login + "'");
    const std::string login_bundle = add_moment(2'100);
    exec("UPDATE moments SET bundle_identifier = 'com.apple.loginwindow' WHERE id = '" + login_bundle + "'");
    const std::string unsized = add_moment(2'200);
    exec("UPDATE moments SET width = NULL WHERE id = '" + unsized + "'");
    const std::string without_ocr = add_moment(7'000);
    const std::string with_ocr = add_moment(7'100);
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) VALUES "
        "('t', '" +
        session_id_ + "', '" + with_ocr + "', 'ocr', 'x', 7100, 'v')");
    (void)add_moment(9'500);  // inside the hot window

    auto ids = [&](std::int64_t now_ms, PackWindow window) {
        auto found = gops().list_pack_candidates(now_ms, window);
        EXPECT_TRUE(found) << found.error().text();
        std::vector<std::string> out;
        for (const auto& candidate : *found) out.push_back(candidate.moment_id);
        return out;
    };
    EXPECT_EQ(ids(10'000, {.hot_window_ms = 1'000, .hot_min_stills = 0, .ocr_grace_ms = 5'000}),
              (std::vector<std::string>{old_still, with_ocr}));
    // The newest moments count over the whole vault, packed or not, hot or cold.
    EXPECT_EQ(ids(1'000'000, {.hot_window_ms = 0, .hot_min_stills = 4, .ocr_grace_ms = 0}),
              (std::vector<std::string>{old_still}));
    // Saturating windows select nothing rather than wrapping round.
    EXPECT_TRUE(ids(10'000, {.hot_window_ms = UINT64_MAX, .hot_min_stills = 0, .ocr_grace_ms = 0}).empty());
}

TEST_F(GopSegmentsTest, CommitStoresTheSegmentWritingAndOnlyReadyMarkingPublishesIt) {
    const std::vector<std::string> ids{add_moment(1), add_moment(2), add_moment(3)};
    auto segment = gops().commit_gop(commit_of(ids));
    ASSERT_TRUE(segment) << segment.error().text();
    EXPECT_EQ(text("SELECT content_type || '/' || format_version FROM artifacts a JOIN gop_segments g "
                   "ON g.artifact_id = a.id"),
              "video/x-ivf; codec=av01/1");
    EXPECT_EQ(text("SELECT status || ' ' || frame_count FROM gop_segments"), "writing 3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_frames WHERE segment_id = '" + *segment + "'"), 3);
    EXPECT_EQ(text("SELECT content_hash FROM gop_frames WHERE frame_index = 1"), "01" + std::string(62, '0'));
    EXPECT_EQ(assignments(), "0,1,2");

    const std::string not_found = "gop segment not found: " + *segment;
    EXPECT_EQ(gops().read_gop_artifact(*segment).error().text(), not_found);
    EXPECT_EQ(gops().gop_segment_view(*segment).error().text(), not_found);
    auto writing = gops().read_gop_artifact_writing(*segment);
    ASSERT_TRUE(writing) << writing.error().text();
    EXPECT_EQ(std::vector<std::uint8_t>(writing->bytes.span().begin(), writing->bytes.span().end()), ivf_);
    EXPECT_EQ(gops().live_gop_frames(*segment)->size(), 3u);

    ASSERT_TRUE(gops().mark_gop_ready(*segment));
    EXPECT_EQ(gops().mark_gop_ready(*segment).error().text(), not_found);
    EXPECT_EQ(gops().read_gop_artifact_writing(*segment).error().text(), not_found);
    auto ready = gops().read_gop_artifact(*segment);
    ASSERT_TRUE(ready) << ready.error().text();
    EXPECT_EQ(ready->content_type, kGopContentType);
    auto view = gops().gop_segment_view(*segment);
    ASSERT_TRUE(view) << view.error().text();
    EXPECT_EQ(view->segment.status, "ready");
    ASSERT_EQ(view->frames.size(), 3u);
    EXPECT_EQ(view->frames[2].moment_id, ids[2]);
    EXPECT_TRUE(view->frames[0].is_keyframe);
    EXPECT_TRUE(gops().live_gop_frames("no-such-segment")->empty());
}

TEST_F(GopSegmentsTest, StaleCommitsKeepNoRowAndNoFile) {
    const std::vector<std::string> ids{add_moment(1), add_moment(2), add_moment(3)};
    const std::string packed = add_moment(4);
    (void)commit_ready({packed});
    const std::int64_t rows_before = artifact_rows();
    const std::int64_t files_before = files();

    struct Case {
        const char* name;
        std::function<GopCommit()> make;
    };
    const std::vector<Case> cases{
        {"no moments", [&] { return commit_of({}); }},
        {"fewer frames than moments",
         [&] {
             auto commit = commit_of(ids);
             commit.frames.pop_back();
             return commit;
         }},
        {"a moment already packed",
         [&] {
             return commit_of({ids[0], packed});
         }},
        {"a moment deleted",
         [&] {
             return commit_of({ids[0], "gone"});
         }},
    };
    for (const Case& c : cases) {
        auto stale = gops().commit_gop(c.make());
        ASSERT_FALSE(stale) << c.name;
        EXPECT_EQ(stale.error().text(), "gop commit raced with retention") << c.name;
        EXPECT_EQ(artifact_rows(), rows_before) << c.name;
        EXPECT_EQ(files(), files_before) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments"), 1) << c.name;
        EXPECT_EQ(assignments(), "-,-,-,0") << c.name;
    }
    exec("UPDATE moments SET image_artifact_id = NULL WHERE id = '" + ids[1] + "'");
    EXPECT_EQ(gops().commit_gop(commit_of(ids)).error().text(), "gop commit raced with retention");
    EXPECT_EQ(assignments(), "-,-,-,0");
    EXPECT_EQ(files(), files_before);
}

TEST_F(GopSegmentsTest, AbortUndoesTheSegmentAndDroppingStillsKeepsThumbnails) {
    const std::vector<std::string> ids{add_moment(1), add_moment(2)};
    auto segment = gops().commit_gop(commit_of(ids));
    ASSERT_TRUE(segment);
    auto job = gops().insert_pack_job(5, "{}");
    ASSERT_TRUE(gops().finish_pack_job(*job, 6, *segment, std::nullopt));
    ASSERT_TRUE(gops().abort_gop(*segment));
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments") + count("SELECT COUNT(*) FROM gop_frames"), 0);
    EXPECT_EQ(artifact_rows(), 2);
    EXPECT_EQ(files(), 2);
    EXPECT_EQ(assignments(), "-,-");
    EXPECT_EQ(text("SELECT state || ' ' || COALESCE(segment_id, 'none') FROM gop_pack_jobs"), "done none");

    const std::string ready = commit_ready(ids);
    ASSERT_TRUE(vault_->moments().set_thumbnail(ids[0], bytes(10)));
    auto dropped = gops().drop_unpinned_stills(ready);
    ASSERT_TRUE(dropped) << dropped.error().text();
    EXPECT_EQ(*dropped, 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE image_artifact_id IS NOT NULL"), 0);
    EXPECT_EQ(artifact_rows(), 2);  // the segment and the thumbnail
    EXPECT_EQ(files(), 2);
    EXPECT_EQ(*gops().drop_unpinned_stills(ready), 0u);
}

TEST_F(GopSegmentsTest, PackStatusCountsJobsByStateAndReadySegments) {
    EXPECT_EQ(*gops().pack_status_counts(), (PackStatusCounts{}));
    for (int i = 0; i < 3; ++i) (void)gops().insert_pack_job(1, "{}");
    auto done = gops().insert_pack_job(1, "{}");
    auto failed = gops().insert_pack_job(1, "{}");
    ASSERT_TRUE(gops().finish_pack_job(*done, 2, std::nullopt, std::nullopt));
    ASSERT_TRUE(gops().finish_pack_job(*failed, 2, std::nullopt, "broken"));
    ASSERT_TRUE(gops().finish_pack_job("no-such-job", 2, std::nullopt, "broken"));
    exec(
        "INSERT INTO gop_pack_jobs (id, state, created_at_ms, updated_at_ms, payload_json) "
        "VALUES ('p', 'pending', 0, 0, '{}')");
    (void)commit_ready({add_moment(1)});
    ASSERT_TRUE(gops().commit_gop(commit_of({add_moment(2)})));  // writing: not counted
    EXPECT_EQ(*gops().pack_status_counts(), (PackStatusCounts{3, 1, 1, 1}));
    EXPECT_EQ(text("SELECT error FROM gop_pack_jobs WHERE id = '" + *failed + "'"), "broken");
}

TEST_F(GopSegmentsTest, OpeningRepairsWhatAnInterruptedPackLeft) {
    const std::vector<std::string> unfinished{add_moment(1), add_moment(2)};
    auto writing = gops().commit_gop(commit_of(unfinished));
    ASSERT_TRUE(writing);
    auto running = gops().insert_pack_job(1, "{}");
    exec(
        "INSERT INTO gop_pack_jobs (id, state, created_at_ms, updated_at_ms, payload_json, error) "
        "VALUES ('with-error', 'running', 0, 0, '{}', 'earlier')");
    const std::vector<std::string> published{add_moment(3), add_moment(4)};
    const std::string ready = commit_ready(published);
    const std::vector<std::string> unreadable{add_moment(5)};
    const std::string broken = commit_ready(unreadable);
    const std::string broken_file = text("SELECT artifact_id FROM gop_segments WHERE id = '" + broken + "'");
    std::filesystem::remove(artifacts_dir() / (broken_file + ".vnv1"));
    auto stray = vault_->artifacts().put(kGopContentType, bytes(10));
    ASSERT_TRUE(stray);

    open_vault();
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments WHERE id = '" + *writing + "'"), 0);
    EXPECT_EQ(text("SELECT error FROM gop_pack_jobs WHERE id = '" + *running + "'"),
              "the daemon stopped during the pass");
    EXPECT_EQ(text("SELECT state || ' ' || error FROM gop_pack_jobs WHERE id = 'with-error'"), "interrupted earlier");
    EXPECT_GT(count("SELECT updated_at_ms FROM gop_pack_jobs WHERE id = 'with-error'"), 1'000'000'000'000);
    EXPECT_EQ(assignments(), "-,-,0,1,0");
    // Stills go only where the replacing segment decrypts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE image_artifact_id IS NULL"), 2);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM moments WHERE image_artifact_id IS NOT NULL AND id = '" + unreadable[0] + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts WHERE id = '" + *stray + "'"), 0);
    auto candidates = gops().list_pack_candidates(1'000'000, {});
    ASSERT_TRUE(candidates);
    EXPECT_EQ(candidates->size(), 2u);
    EXPECT_EQ(candidates->front().moment_id, unfinished[0]);
}

}  // namespace
}  // namespace vantorel::store
