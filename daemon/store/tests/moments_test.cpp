#include <thread>

#include "vantorel/store/artifacts/jpeg_pixel_size.hpp"
#include "vantorel/store/core/read_only_vault.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::test_vault_key;
using test_support::VaultTest;

// The smallest JPEG header that carries a baseline start-of-frame with this size.
std::vector<std::uint8_t> jpeg_header(std::uint16_t width, std::uint16_t height, std::uint8_t frame_marker = 0xC0) {
    return {0xFF,
            0xD8,
            0xFF,
            0xE0,
            0x00,
            0x04,
            0x00,
            0x00,
            0xFF,
            0xFF,
            frame_marker,
            0x00,
            0x11,
            0x08,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            0x03,
            0x00,
            0x00,
            0x00};
}

class MomentsTest : public VaultTest {
protected:
    void SetUp() override {
        open_vault();
        auto created = vault_->moments().create_session(1000);
        ASSERT_TRUE(created);
        session_ = created->id;
    }

    std::string add_moment(std::int64_t at_ms) {
        auto moment = vault_->moments().insert(session_, at_ms, "image/jpeg", jpeg_header(1921, 1081));
        if (!moment) throw std::runtime_error(moment.error().text());
        return moment->id;
    }

    std::int64_t artifact_files() {
        std::int64_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(artifacts_dir())) n += entry.is_regular_file();
        return n;
    }

    std::string session_;
};

TEST_F(MomentsTest, SessionsAreListedNewestFirstAndOrphansAreClosed) {
    auto later = vault_->moments().create_session(5000);
    auto last = vault_->moments().create_session(9000);
    ASSERT_TRUE(later && last);
    add_moment(7000);  // a moment of `later` captured after `last` began
    exec("UPDATE moments SET session_id = '" + later->id + "'");
    ASSERT_TRUE(vault_->moments().end_session("no-such-session", 1));

    auto closed = vault_->moments().close_orphaned_sessions(20000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 3u);
    auto sessions = vault_->moments().sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 3u);
    EXPECT_EQ((*sessions)[0].id, last->id);
    EXPECT_EQ((*sessions)[0].ended_at_ms, std::optional<std::int64_t>(20000));  // no later session, no moments
    EXPECT_EQ((*sessions)[1].ended_at_ms, std::optional<std::int64_t>(9000));   // the next session's start wins
    EXPECT_EQ((*sessions)[2].ended_at_ms, std::optional<std::int64_t>(5000));
    auto again = vault_->moments().close_orphaned_sessions(30000);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
}

TEST_F(MomentsTest, InsertedMomentStoresItsStillAndReadsBackWithItsContext) {
    auto moment = vault_->moments().insert(session_, 2000, "image/jpeg", jpeg_header(1921, 1081));
    ASSERT_TRUE(moment) << moment.error().text();
    EXPECT_EQ(moment->still_origin, "capture");
    EXPECT_FALSE(moment->gop);
    EXPECT_EQ(count("SELECT width FROM moments"), 1920);
    EXPECT_EQ(count("SELECT height FROM moments"), 1080);
    auto still = vault_->artifacts().read(*moment->image_artifact_id);
    ASSERT_TRUE(still);
    EXPECT_EQ(std::vector<std::uint8_t>(still->bytes.span().begin(), still->bytes.span().end()),
              jpeg_header(1921, 1081));

    const std::string s = session_;
    exec(
        "INSERT INTO artifacts (id, content_type, byte_length) VALUES ('sys', 'audio/mp4', 1), "
        "('sys-old', 'audio/mp4', 1), ('mic', 'audio/mp4', 1), ('far', 'audio/mp4', 1)");
    exec(
        "INSERT INTO audio_segments (id, session_id, track, started_at_ms, ended_at_ms, audio_artifact_id) VALUES "
        "('a1', '" +
        s + "', 'microphone', 1900, 2100, 'mic'), ('a2', '" + s +
        "', 'system', -40000, -28000, 'sys'), "
        "('a3', '" +
        s + "', 'system', -50000, -28001, 'sys-old'), ('a4', '" + s + "', 'system', -60000, -28001, 'far')");
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, audio_segment_id, source, text, started_at_ms, "
        "ended_at_ms, model_version) VALUES "
        "('e1', '" +
        s + "', '" + moment->id +
        "', NULL, 'ocr', 'first', 2000, NULL, 'v'), "
        "('e2', '" +
        s + "', '" + moment->id +
        "', NULL, 'ocr', 'second', 2001, NULL, 'v'), "
        "('e3', '" +
        s + "', NULL, 'a1', 'transcript', 'spoken', 1900, 2100, 'v')");
    exec("UPDATE moments SET window_title = 'Title', gop_segment_id = 'g', gop_index = 70000");
    exec(
        "INSERT INTO gop_segments (id, codec, encoder, width, height, frame_count, keyint, started_at_ms, "
        "ended_at_ms, status) VALUES ('g', 'av01', 'rav1e', 16, 16, 99999, 1, 0, 1, 'writing')");

    auto found = vault_->moments().by_id(moment->id);
    ASSERT_TRUE(found && *found);
    const Moment& m = **found;
    ASSERT_TRUE(m.ocr_text);
    EXPECT_TRUE(*m.ocr_text == "first\nsecond" || *m.ocr_text == "second\nfirst") << *m.ocr_text;
    EXPECT_EQ(m.transcript_text, std::optional<std::string>("spoken"));
    EXPECT_EQ(m.audio_artifact_id, std::optional<std::string>("sys"));  // system before microphone, latest start
    EXPECT_EQ(m.audio_started_at_ms, std::optional<std::int64_t>(-40000));
    EXPECT_EQ(m.window_title, std::optional<std::string>("Title"));
    ASSERT_TRUE(m.gop);
    EXPECT_EQ(m.gop->segment_id, "g");
    EXPECT_EQ(m.gop->index, 0);
    EXPECT_EQ(m.gop->frame_count, 0);
    EXPECT_EQ(m.gop->codec, "av01");

    auto listed = vault_->moments().of_session(session_);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_FALSE((*listed)[0].gop);  // the segment is not ready yet

    auto ocr = ReadOnlyVault(*vault_).ocr_evidence_for_moment(moment->id);
    ASSERT_TRUE(ocr && *ocr);
    EXPECT_EQ((*ocr)->text, "second");
    auto text = vault_->moments().session_text(session_);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 3);
    EXPECT_EQ(text->substr(0, 19), "transcript: spoken\n");
}

// Both audio columns name one segment: the system track first, then the latest start, however
// the two tracks overlap.
TEST_F(MomentsTest, TheAudioOfAMomentIsOneChosenSegment) {
    struct Segment {
        AudioTrack track;
        std::int64_t started_at_ms;
        std::int64_t ended_at_ms;
    };
    const struct {
        std::string_view name;
        std::vector<Segment> segments;
        std::size_t chosen;
    } cases[] = {
        {"microphone starts later",
         {{AudioTrack::System, 90'000, 130'000}, {AudioTrack::Microphone, 99'000, 139'000}},
         0},
        {"microphone stored first",
         {{AudioTrack::Microphone, 95'000, 125'000}, {AudioTrack::System, 80'000, 110'000}},
         1},
        {"the same start", {{AudioTrack::Microphone, 90'000, 120'000}, {AudioTrack::System, 90'000, 120'000}}, 1},
        {"the latest system segment",
         {{AudioTrack::System, 70'000, 101'000},
          {AudioTrack::Microphone, 99'500, 129'500},
          {AudioTrack::System, 99'000, 129'000},
          {AudioTrack::Microphone, 98'000, 128'000}},
         2},
        {"only the microphone",
         {{AudioTrack::Microphone, 60'000, 90'000}, {AudioTrack::Microphone, 85'000, 115'000}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM moments");
        exec("DELETE FROM audio_segments");
        const std::string id = add_moment(100'000);
        std::vector<AudioSegment> stored;
        for (const Segment& segment : c.segments) {
            auto inserted = vault_->audio_queue().insert_segment(session_, segment.track, segment.started_at_ms,
                                                                 segment.ended_at_ms, "audio/mp4", bytes(4));
            ASSERT_TRUE(inserted) << inserted.error().text();
            stored.push_back(*inserted);
        }
        const AudioSegment& chosen = stored.at(c.chosen);
        auto timeline = vault_->moments().timeline();
        auto lean = vault_->moments().timeline_page({.text = MomentText::LeftOut}, std::nullopt, 10);
        auto single = vault_->moments().by_id(id);
        ASSERT_TRUE(timeline && lean && single && *single);
        for (const Moment& m : {timeline->at(0), lean->at(0), **single}) {
            EXPECT_EQ(m.audio_artifact_id, std::optional<std::string>(chosen.audio_artifact_id));
            EXPECT_EQ(m.audio_started_at_ms, std::optional<std::int64_t>(chosen.started_at_ms));
        }
    }
}

// Pages resume after the last moment of the one before, ties of capture time included, and
// add up to the whole listing; the lean form has the same rows without their text.
TEST_F(MomentsTest, TimelinePagesAddUpToTheListingWithOrWithoutText) {
    for (const std::int64_t at_ms : {5'000, 1'000, 3'000, 3'000, 3'000, 7'000, 3'000}) {
        const std::string id = add_moment(at_ms);
        ASSERT_TRUE(vault_->search_index().insert_text_evidence({.session_id = session_,
                                                                 .moment_id = id,
                                                                 .source = "ocr",
                                                                 .text = "screen " + id,
                                                                 .started_at_ms = at_ms,
                                                                 .model_version = "test"}));
    }
    const auto whole = vault_->moments().timeline();
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 7U);
    const auto paged = [&](const TimelineQuery& query, std::uint64_t limit) {
        std::vector<Moment> moments;
        std::optional<TimelineKey> after;
        for (;;) {
            auto page = vault_->moments().timeline_page(query, after, limit);
            EXPECT_TRUE(page) << page.error().text();
            if (!page || page->empty()) return moments;
            after = TimelineKey{page->back().captured_at_ms, page->back().id};
            moments.insert(moments.end(), page->begin(), page->end());
            if (page->size() < limit) return moments;
        }
    };
    std::vector<Moment> without_text = *whole;
    for (Moment& moment : without_text) {
        ASSERT_TRUE(moment.ocr_text);
        moment.ocr_text.reset();
    }
    for (const std::uint64_t limit : {1U, 2U, 7U, 50U}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(paged({}, limit), *whole);
        EXPECT_EQ(paged({.text = MomentText::LeftOut}, limit), without_text);
    }
    const auto since = vault_->moments().timeline_since(3'000);
    ASSERT_TRUE(since);
    EXPECT_EQ(paged({.since_ms = 3'000}, 2), *since);
    EXPECT_EQ(since->size(), 6U);
}

// A window is the newest moments of its listing, counted back from its end or from a place
// before it, ties of capture time included; the pages of the one after it resume where it starts.
TEST_F(MomentsTest, TimelineWindowsAreTheNewestMomentsBeforeTheirPlace) {
    for (const std::int64_t at_ms : {5'000, 1'000, 3'000, 3'000, 3'000, 7'000, 3'000}) add_moment(at_ms);
    const auto whole = vault_->moments().timeline();
    ASSERT_TRUE(whole);
    const auto window = [&](const TimelineQuery& query) {
        auto start = vault_->moments().timeline_window_start(query);
        EXPECT_TRUE(start) << start.error().text();
        auto page = vault_->moments().timeline_page(query, start ? *start : std::nullopt, 50);
        EXPECT_TRUE(page) << page.error().text();
        return page ? *page : std::vector<Moment>{};
    };
    const auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<Moment>(whole->begin() + static_cast<std::ptrdiff_t>(from),
                                   whole->begin() + static_cast<std::ptrdiff_t>(to));
    };
    for (const std::uint64_t newest : {0U, 1U, 2U, 4U, 7U, 9U}) {
        SCOPED_TRACE(newest);
        EXPECT_EQ(window({.newest = newest}), slice(7 - std::min<std::size_t>(newest, 7), 7));
    }
    const TimelineKey fifth{(*whole)[4].captured_at_ms, (*whole)[4].id};
    EXPECT_EQ(window({.before = fifth, .newest = 2}), slice(2, 4)) << "between moments of one capture time";
    EXPECT_EQ(window({.before = fifth}), slice(0, 4));
    EXPECT_EQ(window({.before = TimelineKey{3'000, ""}, .newest = 5}), slice(0, 1)) << "captured before 3000";
    EXPECT_EQ(window({.since_ms = 3'000, .newest = 9}), slice(1, 7));
    EXPECT_EQ(window({.since_ms = 3'000, .newest = 2}), slice(5, 7));
    EXPECT_EQ(*vault_->moments().timeline_window_start({.newest = 7}), std::nullopt);
}

TEST_F(MomentsTest, QueriesByTime) {
    EXPECT_EQ(*vault_->moments().nearest(0), std::nullopt);
    EXPECT_EQ(*vault_->moments().time_bounds(), std::nullopt);
    const std::string early = add_moment(100);
    add_moment(300);
    const std::string late = add_moment(500);
    EXPECT_EQ(*vault_->moments().nearest(200), std::optional<std::string>(early));  // tie goes to the earlier
    EXPECT_EQ(*vault_->moments().nearest(10'000), std::optional<std::string>(late));
    EXPECT_EQ(*vault_->moments().latest_before(300), std::optional<std::int64_t>(100));
    EXPECT_EQ(*vault_->moments().latest_before(100), std::nullopt);
    EXPECT_EQ(*vault_->moments().time_bounds(), (std::optional<std::pair<std::int64_t, std::int64_t>>({100, 500})));
    EXPECT_EQ(vault_->moments().ids_in_range(100, 500, 10)->size(), 3u);
    EXPECT_EQ(vault_->moments().ids_in_range(100, 500, 2)->size(), 2u);
    EXPECT_EQ(vault_->moments().ids_in_range(100, 500, 0)->size(), 0u);
    EXPECT_EQ(vault_->moments().ids_in_range(101, 499, UINT64_MAX)->size(), 1u);
}

TEST_F(MomentsTest, KeptTimeBoundsFollowEveryMomentStoredOrDeleted) {
    using Bounds = std::optional<std::pair<std::int64_t, std::int64_t>>;
    auto expect_bounds = [this](const char* step, Bounds expected) {
        auto kept = vault_->moments().time_bounds();
        ASSERT_TRUE(kept) << step;
        EXPECT_EQ(*kept, expected) << step;
    };
    expect_bounds("an empty vault", std::nullopt);
    const std::string first = add_moment(300);
    expect_bounds("the first moment", Bounds{{300, 300}});
    expect_bounds("a read that reads nothing new", Bounds{{300, 300}});
    const std::string last = add_moment(900);
    expect_bounds("a later moment", Bounds{{300, 900}});
    add_moment(100);
    expect_bounds("an earlier moment", Bounds{{100, 900}});
    ASSERT_TRUE(vault_->moments().remove(last));
    expect_bounds("the last moment deleted", Bounds{{100, 300}});
    ASSERT_TRUE(vault_->moments().remove(first));
    expect_bounds("a moment inside deleted", Bounds{{100, 100}});
}

TEST(MomentBoundsCacheTest, AReadThatOverlappedAChangeIsNotKept) {
    MomentBoundsCache cache;
    const MomentBoundsCache::Bounds read{{100, 200}};
    auto lookup = cache.find();
    cache.moment_written(300);
    cache.store(read, lookup.generation);
    EXPECT_EQ(cache.find().kept, std::nullopt) << "a moment stored meanwhile";
    lookup = cache.find();
    cache.invalidate();
    cache.store(read, lookup.generation);
    EXPECT_EQ(cache.find().kept, std::nullopt) << "moments deleted meanwhile";
    cache.store(read, cache.find().generation);
    cache.moment_written(300);
    EXPECT_EQ(cache.find().kept, std::optional(MomentBoundsCache::Bounds{{100, 300}}));
}

TEST_F(MomentsTest, MomentOfUnknownSessionLeavesNoArtifact) {
    auto moment = vault_->moments().insert("no-such-session", 1, "image/jpeg", bytes(10));
    ASSERT_FALSE(moment);
    EXPECT_EQ(moment.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);
    EXPECT_EQ(artifact_files(), 0);
}

TEST_F(MomentsTest, ThumbnailIsSetReplacedAndRefusedForUnknownMoment) {
    const std::string id = add_moment(100);
    EXPECT_EQ(*vault_->moments().thumbnail_artifact_id(id), std::nullopt);
    auto first = vault_->moments().set_thumbnail(id, bytes(10, 1));
    ASSERT_TRUE(first);
    auto second = vault_->moments().set_thumbnail(id, bytes(10, 2));
    ASSERT_TRUE(second);
    EXPECT_EQ(*vault_->moments().thumbnail_artifact_id(id), std::optional<std::string>(*second));
    EXPECT_EQ(vault_->artifacts().read(*first).error().text(), "artifact not found: " + *first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 2);
    EXPECT_EQ(artifact_files(), 2);

    auto missing = vault_->moments().set_thumbnail("no-such-moment", bytes(10));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "moment not found: no-such-moment");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 2);
    EXPECT_EQ(artifact_files(), 2);
}

TEST_F(MomentsTest, RacingThumbnailsLeaveOneReferencedArtifact) {
    const std::string id = add_moment(100);
    std::vector<std::string> results(8);
    std::vector<std::thread> racers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        racers.emplace_back([&, i] {
            auto set = vault_->moments().set_thumbnail(id, bytes(64, static_cast<std::uint8_t>(i)));
            results[i] = set ? *set : "failed: " + set.error().text();
        });
    }
    for (auto& racer : racers) racer.join();
    const std::string kept = text("SELECT thumbnail_artifact_id FROM moments");
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM artifacts WHERE id NOT IN (SELECT image_artifact_id FROM moments) "
              "AND id NOT IN (SELECT thumbnail_artifact_id FROM moments WHERE thumbnail_artifact_id IS NOT NULL)"),
        0);
    EXPECT_EQ(artifact_files(), 2);
    EXPECT_NE(std::find(results.begin(), results.end(), kept), results.end());
}

TEST_F(MomentsTest, DeletingAMomentTakesItsRowsIndexAndArtifacts) {
    const std::string id = add_moment(100);
    const std::string other = add_moment(200);
    ASSERT_TRUE(vault_->moments().set_thumbnail(id, bytes(5)));
    exec(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) VALUES "
        "('e1', '" +
        session_ + "', '" + id +
        "', 'ocr', 'gone', 100, 'v'), "
        "('e2', '" +
        session_ + "', '" + other + "', 'ocr', 'kept', 200, 'v')");
    exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('e1', 'gone'), ('e2', 'kept')");
    exec("INSERT INTO embeddings VALUES ('e1', '[1]', 'v')");

    ASSERT_TRUE(vault_->moments().remove(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments"), 1);
    EXPECT_EQ(text("SELECT group_concat(evidence_id) FROM evidence_fts"), "e2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM embeddings"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);
    EXPECT_EQ(artifact_files(), 1);

    auto missing = vault_->moments().remove(id);
    ASSERT_FALSE(missing);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments"), 1);
}

TEST(JpegPixelSize, ReadsTheStartOfFrame) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        std::vector<std::uint8_t> jpeg;
        Size expected;
    };
    std::vector<std::uint8_t> stuffed = jpeg_header(640, 480);
    const std::vector<std::uint8_t> full = jpeg_header(800, 600);
    stuffed.insert(stuffed.begin() + 8, {0x12, 0xFF, 0x00, 0xFF, 0xFF});
    for (const Case& c : {
             Case{jpeg_header(1920, 1080), Size({1920, 1080})},
             Case{jpeg_header(1921, 1081), Size({1920, 1080})},
             Case{jpeg_header(15, 100), std::nullopt},
             Case{jpeg_header(17, 17), Size({16, 16})},
             Case{jpeg_header(800, 600, 0xC2), Size({800, 600})},
             Case{jpeg_header(800, 600, 0xC4), std::nullopt},
             Case{stuffed, Size({640, 480})},
             Case{std::vector<std::uint8_t>(full.begin(), full.begin() + 10), std::nullopt},
             Case{{0x00, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 64, 0, 64, 3}, std::nullopt},
         }) {
        EXPECT_EQ(jpeg_pixel_size(c.jpeg), c.expected);
    }
}

}  // namespace
}  // namespace vantorel::store
