// The full-text index's upkeep over a real vault, on the fixture's runtime.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexing_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/indexing/full_text_upkeep.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::daemon {
namespace {

using namespace std::chrono_literals;

// SQLite's variable-length integer at `at`, moving `at` past it.
std::uint64_t read_varint(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[at++];
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

// The number of segments on each level of the full-text index, from its structure record (row
// 10 of the index's data): a 4-byte cookie, in the second format a 4-byte marker, the numbers of
// levels and segments, the write counter, then for each level the number of its segments in a
// merge under way and on it, and each segment's id, first and last page (and five more numbers in
// the second format).
std::vector<std::uint64_t> segments_by_level(store::Database& db) {
    auto stmt = db.prepare("SELECT block FROM evidence_fts_data WHERE id = 10");
    EXPECT_TRUE(stmt && *stmt->step());
    const std::vector<std::uint8_t> record = stmt->optional_blob(0).value_or(std::vector<std::uint8_t>{});
    const std::vector<std::uint8_t> second_format = {0xff, 0x00, 0x00, 0x01};
    std::size_t at = 4;
    const bool v2 = record.size() >= 8 && std::equal(second_format.begin(), second_format.end(), record.begin() + 4);
    if (v2) at += 4;
    const std::uint64_t levels = read_varint(record, at);
    const std::uint64_t segments = read_varint(record, at);
    (void)read_varint(record, at);  // the write counter
    std::vector<std::uint64_t> by_level;
    std::uint64_t counted = 0;
    for (std::uint64_t level = 0; level < levels && at < record.size(); ++level) {
        (void)read_varint(record, at);  // in a merge under way
        const std::uint64_t on_level = read_varint(record, at);
        for (std::uint64_t i = 0; i < on_level * (v2 ? 8 : 3); ++i) (void)read_varint(record, at);
        by_level.push_back(on_level);
        counted += on_level;
    }
    EXPECT_EQ(counted, segments) << "the structure record reads as a whole";
    return by_level;
}

class FullTextUpkeepTest : public testing::IndexingFixture {
protected:
    // `count` pieces of text, each written in a transaction of its own as the recording writes
    // them, so each is a segment of its own until the index merges it.
    void record_texts(int count) {
        const std::int64_t at = common::now_ms();
        auto session = vault->moments().create_session(at);
        ASSERT_TRUE(session) << session.error().text();
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(vault->search_index().insert_text_evidence(
                {.session_id = session->id,
                 .source = "ocr",
                 .text = "quarterly report draft " + std::to_string(i * 7919),
                 .started_at_ms = at + i,
                 .model_version = "vision-ocr"}));
        }
    }
    std::vector<std::uint64_t> levels() { return segments_by_level(raw()); }
    store::Database& raw() {
        if (!raw_.handle()) raw_ = test_support::open_raw_test_database(data_dir());
        return raw_;
    }

private:
    store::Database raw_;
};

bool one_segment_a_level_at_most(const std::vector<std::uint64_t>& levels) {
    return std::ranges::all_of(levels, [](std::uint64_t segments) { return segments <= 1; });
}

TEST_F(FullTextUpkeepTest, KeepsTheIndexToOneSegmentALevelAsTextIsRecordedThenStopsOnShutdown) {
    record_texts(300);
    ASSERT_FALSE(one_segment_a_level_at_most(levels())) << "the recording's writes leave crowded levels";

    auto upkeep = start(run_full_text_upkeep(state, {.first_delay = 0ms, .between_lots = 1ms, .idle_delay = 50ms}));
    EXPECT_TRUE(test_support::eventually([&] { return one_segment_a_level_at_most(levels()); }, 60s));
    // More text, recorded while the upkeep runs, is merged in turn.
    record_texts(300);
    EXPECT_TRUE(test_support::eventually([&] { return one_segment_a_level_at_most(levels()); }, 60s));
    std::uint64_t segments = 0;
    for (const std::uint64_t on_level : levels()) segments += on_level;
    EXPECT_LE(segments, 6U) << "600 pieces of text in a few segments";
    EXPECT_EQ(test_support::query_int(raw(), "SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'quarterly'"),
              600)
        << "every row is still found";

    state->shutdown.set(true);
    EXPECT_EQ(upkeep.wait_for(20s), std::future_status::ready) << "the idle delay ends on shutdown";
}

}  // namespace
}  // namespace vantorel::daemon
