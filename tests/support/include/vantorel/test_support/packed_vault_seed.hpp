// A vault whose packer has caught up, written straight into its database in one transaction:
// moments of one session at a fixed interval, each with the columns capture fills in. The oldest
// keep stills without a picture size, as an older build stored them (and as the benchmarks'
// timeline seed does), which packing never takes; then come moments packed in ready segments of
// 30 frames with their frame rows; the newest still hold their stills, hot. Still artifacts are
// rows without files: nothing reads them. What the packer finds on each pass of a daemon that has
// nothing to pack, at any size.
// Threading: plain functions on the caller's connection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "vantorel/store/core/database.hpp"

namespace vantorel::test_support {

struct PackedVaultSeed {
    std::int64_t first_at_ms = 0;
    std::int64_t interval_ms = 10'000;
    std::uint64_t moments = 0;
    // The oldest this-many moments keep stills of unknown size.
    std::uint64_t sizeless_oldest = 0;
    // The newest this-many moments keep their stills, unpacked.
    std::uint64_t unpacked_newest = 0;
};

// The capture time of the newest seeded moment.
inline std::int64_t newest_seeded_ms(const PackedVaultSeed& seed) {
    return seed.first_at_ms + std::int64_t(seed.moments - 1) * seed.interval_ms;
}

inline void seed_packed_vault(store::Database& db, const PackedVaultSeed& seed) {
    const std::uint64_t sizeless = std::min(seed.sizeless_oldest, seed.moments);
    const std::uint64_t packed_end = std::max(sizeless, seed.moments - std::min(seed.unpacked_newest, seed.moments));
    // Ids as long as the vault's own (36 characters), in capture order.
    const std::string script = fmt::format(
        R"sql(
BEGIN;
INSERT INTO sessions (id, started_at_ms, ended_at_ms) VALUES ('packed-session', {first}, NULL);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {segments})
INSERT INTO gop_segments (id, artifact_id, codec, encoder, encoder_version, width, height, frame_count, keyint,
                          started_at_ms, ended_at_ms, status, content_hash)
SELECT printf('00000000-0000-7000-8000-%012d', i), NULL, 'av01', 'rav1e', '0.7.1', 1920, 1080,
       MIN(30, {packed} - i * 30), MIN(30, {packed} - i * 30), {first} + ({sizeless} + i * 30) * {interval},
       {first} + ({sizeless} + MIN(i * 30 + 29, {packed} - 1)) * {interval}, 'ready', printf('%064d', i)
FROM n WHERE {packed} > 0;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {moments}),
packed(i, segment, frame) AS (
  SELECT i, CASE WHEN i >= {sizeless} AND i < {packed_end}
                 THEN printf('00000000-0000-7000-8000-%012d', (i - {sizeless}) / 30) END,
         CASE WHEN i >= {sizeless} AND i < {packed_end} THEN (i - {sizeless}) % 30 END
  FROM n)
INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id, application_name, bundle_identifier,
                     gop_segment_id, gop_index, width, height, window_title, url)
SELECT printf('00000000-0000-7000-9000-%012d', i), 'packed-session', {first} + i * {interval}, NULL, 'Editor',
       'com.example.editor', segment, frame, CASE WHEN i >= {sizeless} THEN 1920 END,
       CASE WHEN i >= {sizeless} THEN 1080 END, printf('Quarterly report %d - draft', i % 97),
       printf('https://intranet.example.com/documents/%d', i % 1013)
FROM packed;
INSERT INTO gop_frames (segment_id, frame_index, moment_id, is_keyframe, byte_offset, byte_length, content_hash)
SELECT gop_segment_id, gop_index, id, gop_index = 0, 32 + gop_index * 40000, 39988, printf('%064d', gop_index)
FROM moments WHERE gop_segment_id IS NOT NULL;
INSERT INTO artifacts (id, content_type, byte_length, format_version)
SELECT 'still-' || id, 'image/jpeg', 300000, 1 FROM moments WHERE gop_segment_id IS NULL;
UPDATE moments SET image_artifact_id = 'still-' || id WHERE gop_segment_id IS NULL;
COMMIT;
)sql",
        fmt::arg("first", seed.first_at_ms), fmt::arg("interval", seed.interval_ms), fmt::arg("moments", seed.moments),
        fmt::arg("sizeless", sizeless), fmt::arg("packed_end", packed_end), fmt::arg("packed", packed_end - sizeless),
        fmt::arg("segments", std::max<std::uint64_t>((packed_end - sizeless + 29) / 30, 1)));
    if (auto done = db.exec(script.c_str()); !done) throw std::runtime_error("seeding: " + done.error().text());
}

}  // namespace vantorel::test_support
