#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

namespace vantorel::store {
namespace {

constexpr std::string_view kSnapshotType = "application/vnd.vantorel.ax+json";

std::vector<std::uint8_t> snapshot(std::string_view json) {
    return {json.begin(), json.end()};
}

class ActivityVaultTest : public test_support::SessionVaultTest {
protected:
    std::optional<std::string> attach(std::int64_t at_ms, std::string_view json,
                                      std::optional<std::string> application_name = std::nullopt,
                                      std::optional<std::string> bundle_identifier = std::nullopt) {
        auto attached = vault_->accessibility_snapshots().attach(session_, at_ms, kSnapshotType, snapshot(json),
                                                                 application_name, bundle_identifier);
        if (!attached) throw std::runtime_error(attached.error().text());
        return *attached;
    }

    std::int64_t moments_left() { return count("SELECT COUNT(*) FROM moments"); }

    void add_ocr_moment(std::int64_t at_ms, std::string text) {
        auto stored = vault_->search_index().insert_text_evidence({.session_id = session_,
                                                                   .moment_id = add_moment(at_ms),
                                                                   .source = "ocr",
                                                                   .text = std::move(text),
                                                                   .started_at_ms = at_ms,
                                                                   .model_version = "t"});
        if (!stored) throw std::runtime_error(stored.error().text());
    }

    // Runs the maintainer's steps until one counts nothing; the slots counted in all, each run
    // at most twelve.
    std::uint64_t advance_until_caught_up(std::int64_t now) {
        std::uint64_t total = 0;
        for (;;) {
            auto counted = vault_->text_df().advance(now, 12);
            if (!counted) throw std::runtime_error(counted.error().text());
            EXPECT_LE(*counted, 12U);
            if (*counted == 0) return total;
            total += *counted;
        }
    }
};

TEST_F(ActivityVaultTest, SnapshotGoesToTheNearestMomentWithinTwoSeconds) {
    EXPECT_EQ(attach(5000, "{}"), std::nullopt) << "a session without moments";
    const auto early = add_moment(10'000);
    const auto late = add_moment(12'000);

    const auto artifact =
        attach(11'000, R"({"application_name":"Mail","window_title":" Inbox ","url":"https://mail.example/"})");
    ASSERT_TRUE(artifact);
    EXPECT_EQ(text("SELECT accessibility_artifact_id FROM moments WHERE id = '" + late + "'"), *artifact);
    EXPECT_EQ(text("SELECT window_title FROM moments WHERE id = '" + late + "'"), "Inbox");
    EXPECT_EQ(text("SELECT accessibility_artifact_id FROM moments WHERE id = '" + early + "'"), "NULL");
    auto hits = vault_->search_index().search("inbox", 5);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1U);
    EXPECT_EQ((*hits)[0].moment_id, late);

    const auto artifacts_before = count("SELECT COUNT(*) FROM artifacts");
    EXPECT_EQ(attach(14'001, "{}"), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), artifacts_before) << "nothing stored 2001 ms away";
    EXPECT_TRUE(attach(14'000, "not json", "Notes"));
    EXPECT_EQ(text("SELECT application_name FROM moments WHERE id = '" + late + "'"), "Notes");
    EXPECT_EQ(text("SELECT window_title FROM moments WHERE id = '" + late + "'"), "NULL");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), artifacts_before) << "the second snapshot replaced the first";

    auto bytes = vault_->accessibility_snapshots().bytes_for_moment(late);
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*bytes)->span().data()), (*bytes)->size()), "not json");
    auto none = vault_->accessibility_snapshots().bytes_for_moment("no-such-moment");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(*vault_->accessibility_snapshots().bytes_for_moment(early));
}

TEST_F(ActivityVaultTest, LoginWindowSnapshotsDeleteTheirMoment) {
    struct Case {
        std::optional<std::string> application_name;
        std::optional<std::string> bundle_identifier;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"LoginWindow", std::nullopt, true},          {std::nullopt, "COM.APPLE.LOGINWINDOW", true},
        {std::nullopt, "x.loginwindow.helper", true}, {std::nullopt, "X.LOGINWINDOW.HELPER", false},
        {"Mail", "com.example.mail", false},
    };
    std::int64_t at_ms = 0;
    for (const Case& c : cases) {
        at_ms += 100'000;
        const auto moment = add_moment(at_ms);
        const auto attached = attach(at_ms, "{}", c.application_name, c.bundle_identifier);
        EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE id = '" + moment + "'"), c.deleted ? 0 : 1)
            << c.application_name.value_or("-") << " " << c.bundle_identifier.value_or("-");
        EXPECT_EQ(attached.has_value(), !c.deleted);
    }
}

TEST_F(ActivityVaultTest, LoginWindowMomentIsDeletedEvenWhenItsOldSnapshotCannotBeRemoved) {
    const auto moment = add_moment(1000);
    const auto other = add_moment(900'000);
    const auto first = attach(1000, R"({"application_name":"Mail"})");
    ASSERT_TRUE(first);
    // Another moment still refers to the old snapshot, so removing its row fails.
    exec("UPDATE moments SET accessibility_artifact_id = '" + *first + "' WHERE id = '" + other + "'");

    EXPECT_EQ(attach(1000, R"({"application_name":"loginwindow"})"), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE id = '" + moment + "'"), 0);

    const auto kept = add_moment(2'000'000);
    ASSERT_TRUE(attach(2'000'000, R"({"application_name":"Mail"})"));
    exec("UPDATE moments SET accessibility_artifact_id = (SELECT accessibility_artifact_id FROM moments WHERE id = '" +
         kept + "') WHERE id = '" + other + "'");
    EXPECT_THROW(attach(2'000'000, R"({"application_name":"Notes"})"), std::runtime_error)
        << "an ordinary moment still reports the failed removal";
}

TEST_F(ActivityVaultTest, MemoriesOverlappingARange) {
    auto memory = [](std::string id, std::int64_t start, std::int64_t end) {
        return Memory{.id = std::move(id),
                      .start_ms = start,
                      .end_ms = end,
                      .url = "https://a.example",
                      .summary = "Used Mail.",
                      .fingerprint = "0123456789abcdef"};
    };
    EXPECT_FALSE(*vault_->memories().latest());
    ASSERT_TRUE(vault_->memories().insert(memory("m1", 100, 200)));
    ASSERT_TRUE(vault_->memories().insert(memory("m2", 150, 200)));
    ASSERT_TRUE(vault_->memories().insert(memory("m0", 300, 400)));
    EXPECT_FALSE(vault_->memories().insert(memory("m1", 0, 1))) << "ids are unique";
    EXPECT_EQ(text("SELECT model_version FROM memories WHERE id = 'm1'"), "local");

    struct Case {
        std::int64_t from_ms, to_ms;
        std::uint64_t limit;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {200, 300, 10, {"m1", "m2", "m0"}},
        {0, 100, 10, {"m1"}},
        {201, 300, 10, {"m0"}},
        {300, 200, 10, {}},
        {0, 1000, 0, {}},
        {0, 1000, 2, {"m1", "m2"}},
        {0, 1000, UINT64_MAX, {"m1", "m2", "m0"}},
    };
    for (const Case& c : cases) {
        auto found = vault_->memories().overlapping(c.from_ms, c.to_ms, c.limit);
        ASSERT_TRUE(found) << found.error().text();
        std::vector<std::string> ids;
        for (const auto& m : *found) ids.push_back(m.id);
        EXPECT_EQ(ids, c.ids) << c.from_ms << ".." << c.to_ms << " limit " << c.limit;
    }
    ASSERT_TRUE(vault_->memories().insert(memory("m9", 350, 400)));
    const auto latest = vault_->memories().latest();
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->id, "m9") << "the greater id among equal ends";
    EXPECT_EQ(**latest, memory("m9", 350, 400));
}

TEST_F(ActivityVaultTest, ActivitySpansFoldTheMomentsOfARange) {
    const auto a = add_moment(0);
    const auto b = add_moment(1000);
    const auto c = add_moment(5000);
    const auto d = add_moment(6000);
    add_moment(9000);
    exec(
        "UPDATE moments SET bundle_identifier = 'X', url = 'U' WHERE captured_at_ms IN (0, 1000);"
        "UPDATE moments SET bundle_identifier = 'X', url = 'V' WHERE captured_at_ms = 5000;"
        "UPDATE moments SET bundle_identifier = 'Y', url = 'V' WHERE captured_at_ms = 6000;");
    auto spans = vault_->activity().spans(0, 6000, 100);
    ASSERT_TRUE(spans) << spans.error().text();
    ASSERT_EQ(spans->size(), 3U);
    EXPECT_EQ((*spans)[0].moment_ids, (std::vector<std::string>{a, b}));
    EXPECT_EQ((*spans)[0].end_ms, 5000);
    EXPECT_EQ((*spans)[1].moment_ids, (std::vector<std::string>{c}));
    EXPECT_EQ((*spans)[2].moment_ids, (std::vector<std::string>{d}));
    EXPECT_EQ((*spans)[2].duration_ms, 0);
    EXPECT_EQ((*spans)[2].bundle_identifier, "Y");
    EXPECT_EQ(vault_->activity().spans(0, 6000, 1)->size(), 1U);
    EXPECT_TRUE(vault_->activity().spans(6000, 0, 100)->empty());
}

// The kept fold reads on from its last moment: after each write it must still give what a read
// from the range's start gives.
TEST_F(ActivityVaultTest, KeptSpansFollowEveryWriteOfTheirRange) {
    auto expect_as_read = [this](const char* step, std::uint64_t limit = 100) {
        auto kept = vault_->activity().spans_kept(0, 100'000, limit);
        auto read = vault_->activity().spans(0, 100'000, limit);
        ASSERT_TRUE(kept && read) << step;
        EXPECT_EQ(*kept, *read) << step;
    };
    add_moment(1000);
    attach(1000, R"({"application_name":"Mail"})");
    expect_as_read("the first read");
    expect_as_read("a read that reads nothing new");
    add_moment(2000);
    add_moment(3000);
    expect_as_read("moments after the last one read");
    attach(2000, R"({"application_name":"Notes"})");
    expect_as_read("a moment read before changed its application");
    const std::string gone = add_moment(4000);
    attach(4000, R"({"application_name":"Terminal"})");
    expect_as_read("a span of its own", 2);
    add_moment(5000);
    attach(5000, R"({"application_name":"Editor"})");
    expect_as_read("the limit's spans complete", 2);
    ASSERT_TRUE(vault_->moments().remove(gone));
    expect_as_read("a moment deleted", 2);
    expect_as_read("after every write");
}

TEST_F(ActivityVaultTest, IdleSpansOpenOnceAndCountWithinTheRange) {
    auto first = vault_->activity().begin_idle_span(90, "shutdown");
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*vault_->activity().begin_idle_span(95, "again"), *first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idle_spans"), 1);
    EXPECT_EQ(*vault_->activity().idle_overlap_ms(0, 100), 10) << "an open span ends at the range's end";
    EXPECT_EQ(*vault_->activity().end_open_idle_spans(150), 1U);
    EXPECT_EQ(*vault_->activity().end_open_idle_spans(160), 0U);
    ASSERT_TRUE(vault_->activity().begin_idle_span(0, "lock"));
    ASSERT_TRUE(vault_->activity().end_open_idle_spans(100));
    EXPECT_EQ(*vault_->activity().idle_overlap_ms(0, 100), 100) << "overlapping spans never exceed the range";
    EXPECT_EQ(*vault_->activity().idle_overlap_ms(100, 200), 50);
}

TEST_F(ActivityVaultTest, DocumentFrequenciesCountEachCompletedSlotOnce) {
    const test_support::ScopedTimeZone utc("UTC");
    constexpr std::int64_t kSlot = 600'000;
    const std::int64_t now = 1'700'000'000'000 / kSlot * kSlot + 1000;  // just inside a slot
    const std::int64_t last_slot = now - 1000 - kSlot;
    for (std::int64_t at : {last_slot + 1, last_slot + 2, now - 10}) add_ocr_moment(at, "File  Edit\nbuild rev1.2");
    EXPECT_EQ(advance_until_caught_up(now), 1U) << "the one slot with text of the fourteen days back";
    EXPECT_EQ(*vault_->text_df().advance(now, 12), 0U) << "the current slot is never counted";
    EXPECT_EQ(count("SELECT watermark_ms FROM text_df_meta"), now - 1000);
    EXPECT_EQ(count("SELECT slot_count FROM text_df_meta"), 1);
    EXPECT_EQ(count("SELECT df FROM text_df WHERE kind = 0 AND key = 'file edit'"), 1)
        << "a line on many moments of a slot counts once";

    const DfContribution card = df_contribution(std::vector<std::string>{"File Edit", "rev1.2 unseen"});
    auto stats = vault_->text_df().background_stats(card, last_slot + kSlot);
    ASSERT_TRUE(stats) << stats.error().text();
    EXPECT_TRUE(stats->includes_slot);
    EXPECT_EQ(stats->slot_count, 1U);
    EXPECT_EQ(stats->line_df.at("file edit"), 1U);
    EXPECT_EQ(stats->adjusted_line_df("file edit"), 0U);
    EXPECT_EQ(stats->token_df.at("rev1.2"), 1U);
    EXPECT_FALSE(stats->token_df.contains("unseen"));
    EXPECT_FALSE(vault_->text_df().background_stats(card, now + kSlot)->includes_slot);
}

TEST_F(ActivityVaultTest, DocumentFrequenciesCountAtMostTwelveSlotsWithTextARunAndPassTheEmptyOnesAtOnce) {
    const test_support::ScopedTimeZone utc("UTC");
    constexpr std::int64_t kSlot = 600'000;
    const std::int64_t now = 1'700'000'000'000 / kSlot * kSlot + 1000;
    const std::int64_t current_slot = now - 1000;
    // Thirteen slots with text, one empty slot between each two, ending before the current slot.
    for (std::int64_t i = 0; i < 13; ++i)
        add_ocr_moment(current_slot - (2 * i + 2) * kSlot + 5, "slot " + std::string(1, static_cast<char>('a' + i)));

    auto first = vault_->text_df().advance(now, 12);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, 12U);
    EXPECT_EQ(count("SELECT watermark_ms FROM text_df_meta"), current_slot - 3 * kSlot)
        << "the end of the twelfth slot with text";
    EXPECT_EQ(count("SELECT slot_count FROM text_df_meta"), 12);
    EXPECT_EQ(*vault_->text_df().advance(now, 12), 1U);
    EXPECT_EQ(count("SELECT watermark_ms FROM text_df_meta"), current_slot) << "the empty slot after it passed too";
    EXPECT_EQ(count("SELECT slot_count FROM text_df_meta"), 13);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_df WHERE kind = 0"), 13);
}

TEST_F(ActivityVaultTest, DocumentFrequenciesPassDaysWithoutTextInOneStepAndRememberIt) {
    const test_support::ScopedTimeZone utc("UTC");
    constexpr std::int64_t kSlot = 600'000;
    const std::int64_t now = 1'700'000'000'000 / kSlot * kSlot + 1000;
    const std::int64_t current_slot = now - 1000;
    // Fourteen days of moments without text, one an hour.
    for (std::int64_t at = current_slot - 14 * 24 * 6 * kSlot; at < current_slot; at += 6 * kSlot) add_moment(at + 5);
    auto first = vault_->text_df().advance(now, 12);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, 0U);
    EXPECT_EQ(count("SELECT watermark_ms FROM text_df_meta"), current_slot);
    open_vault();
    EXPECT_EQ(*vault_->text_df().advance(now + 5 * kSlot, 12), 0U);
    EXPECT_EQ(count("SELECT watermark_ms FROM text_df_meta"), current_slot + 5 * kSlot)
        << "the next start passes only the slots that ended since";
}

}  // namespace
}  // namespace vantorel::store
