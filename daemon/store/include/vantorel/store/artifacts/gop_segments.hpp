// The vault's packed AV1 segments: which stills may be packed, a pack's journal row, storing an
// encoded group with its frames and the moments' places in one transaction, publishing or
// undoing it, dropping the JPEG stills it replaces, the segments that lost moments and their
// replacement by a group of the frames left, the reads the requests serve, and the start-up
// repairs of what an interrupted pack left behind.
// Threading: safe from any thread; every call blocks. Writes work on the writing connection
// (commit_gop and stage_repacked_gop hold the artifact lock around it); a segment's row, whether
// it has a frame, and its file are read on a read connection, so frame reads never wait behind a
// write.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/blake3.hpp"
#include "vantorel/common/encoded_gop_frame.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/contract/gop_segment_records.hpp"
#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

inline constexpr std::string_view kGopContentType = "video/x-ivf; codec=av01";

// Which stills are cold enough to pack.
struct PackWindow {
    std::uint64_t hot_window_ms = 0;
    // The newest this-many moments of the vault are never packed.
    std::uint64_t hot_min_stills = 0;
    // A still without OCR text is packable this long after capture.
    std::int64_t ocr_grace_ms = 0;
};

struct PackCandidate {
    std::string moment_id;
    std::int64_t captured_at_ms = 0;
    std::string image_artifact_id;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> application_name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PackCandidate&) const = default;
};

// The moment that comes after a still in its session and could still be packed with it, and
// whether that session has ended: what decides if a short run of stills can still grow.
struct SessionSuccessor {
    struct Moment {
        std::string id;
        std::int64_t captured_at_ms = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Moment&) const = default;
    };
    bool session_ended = false;
    std::optional<Moment> next;
    bool operator==(const SessionSuccessor&) const = default;
};

struct GopCommit {
    // In frame order, one per frame record.
    std::vector<std::string> moment_ids;
    std::vector<common::EncodedGopFrame> frames;
    std::span<const std::uint8_t> ivf;
    std::string codec;
    std::string encoder;
    std::string encoder_version;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The group's length as encoded.
    std::uint16_t keyint = 0;
    std::int64_t started_at_ms = 0;
    std::int64_t ended_at_ms = 0;
    // BLAKE3 of the whole IVF stream, 64 lowercase hex digits.
    std::string content_hash;
    // Called once the encrypted file is written and before the transaction; lets crash tests
    // stop the process at that point. Empty otherwise.
    std::function<void()> after_staging;
    // Called by publish_repacked_gop once its transaction is committed, before it returns; lets
    // tests stop or read at that point. Empty otherwise.
    std::function<void()> after_publishing;
};

struct GopFrameRow {
    std::uint16_t frame_index = 0;
    std::string moment_id;
    bool is_keyframe = false;
    std::uint32_t byte_offset = 0;
    std::uint32_t byte_length = 0;

    bool operator==(const GopFrameRow&) const = default;
};

// A frame of a segment that a moment still refers to, with that moment's capture time.
struct KeptGopFrame {
    std::uint16_t frame_index = 0;
    std::string moment_id;
    std::int64_t captured_at_ms = 0;

    bool operator==(const KeptGopFrame&) const = default;
};

// Where a frame read by its old place is now, once its segment was replaced.
struct MovedGopFrame {
    std::string segment_id;
    std::uint16_t frame_index = 0;

    bool operator==(const MovedGopFrame&) const = default;
};

// A segment's row is what the socket carries of it.
using contract::GopSegment;

// A ready segment with its frames, in frame order.
struct GopSegmentDetail {
    GopSegment segment;
    std::vector<GopFrameRow> frames;
};

struct PackStatusCounts {
    std::uint64_t running_jobs = 0;
    std::uint64_t done_jobs = 0;
    std::uint64_t failed_jobs = 0;
    std::uint64_t ready_segments = 0;

    bool operator==(const PackStatusCounts&) const = default;
};

// 64 lowercase hex digits.
[[nodiscard]] std::string hex_hash(const common::Blake3Hash& hash);

class GopSegments {
public:
    GopSegments(VaultCore& core, Artifacts& artifacts) : core_(core), artifacts_(artifacts) {}

    // Every moment that may be packed at `now_ms`, oldest first (capture time, then id); those
    // whose still was found gone are left out.
    StoreResult<std::vector<PackCandidate>> list_pack_candidates(std::int64_t now_ms, const PackWindow& window);
    // Keeps that the still of `moment_id` is gone, so that no pass, in this run or a later one,
    // tries to pack it again. The note goes with the moment.
    StoreResult<void> note_missing_still(std::string_view moment_id, std::int64_t now_ms);

    // The next unpacked moment with a still and a known size after `moment_id` in its session
    // (capture time, then id; lock-screen stills and stills found gone left out), and whether the
    // session has ended. Nothing when the moment is gone.
    StoreResult<std::optional<SessionSuccessor>> session_successor(std::string_view moment_id);

    // A new job in state "running"; returns its id.
    StoreResult<std::string> insert_pack_job(std::int64_t now_ms, std::string_view payload_json);
    // "failed" when `error` is given, else "done". A missing job is no error.
    StoreResult<void> finish_pack_job(std::string_view job_id, std::int64_t now_ms,
                                      std::optional<std::string_view> segment_id,
                                      std::optional<std::string_view> error);

    // Stores the segment "writing" with its frames and assigns its moments; returns the new
    // segment id. GopStale when a moment was deleted, packed or lost its still meanwhile, or
    // when the ids and frames do not pair up; nothing is kept then.
    StoreResult<std::string> commit_gop(const GopCommit& commit);
    StoreResult<void> mark_gop_ready(std::string_view segment_id);
    // Undoes a segment of any status: moments unassigned, rows and file removed.
    StoreResult<void> abort_gop(std::string_view segment_id);
    // Deletes the JPEG still of every moment of the segment; returns how many.
    StoreResult<std::uint64_t> drop_unpinned_stills(std::string_view segment_id);

    // Grows whenever packed moments leave the vault: segments can only have been cut since a scan
    // of list_cut_segments when this moved.
    [[nodiscard]] std::uint64_t departures() const noexcept;
    // The ready segments that kept some but not all of their frame rows, oldest first: their files
    // still hold the pictures of moments that are gone. (One that kept none goes with its last
    // moment, in the deletion that takes it.)
    StoreResult<std::vector<std::string>> list_cut_segments();
    // The frames of a segment that moments still refer to, by frame index.
    StoreResult<std::vector<KeptGopFrame>> kept_gop_frames(std::string_view segment_id);
    // Stores a group re-encoded from a ready segment's kept frames "writing", with neither frame
    // rows nor moments yet (commit.moment_ids and commit.frames pair up for the publishing);
    // returns the new segment id. Undone by abort_gop, or at the next open as any unfinished
    // segment is.
    StoreResult<std::string> stage_repacked_gop(const GopCommit& commit);
    // In one transaction: the moments of `old_segment_id` and their frame rows move to
    // `new_segment_id` as `commit` pairs them, the new segment becomes ready and the old one's rows
    // go. GopStale when the old segment is not ready, its moments are no longer exactly
    // commit.moment_ids in frame order, or the new segment is not "writing"; nothing changes then.
    // Returns the old segment's artifact id: its row stays until the caller removes it with its
    // file (Artifacts::remove), and a crash before that leaves it to
    // cleanup_unreferenced_artifacts.
    StoreResult<std::string> publish_repacked_gop(std::string_view old_segment_id, std::string_view new_segment_id,
                                                  const GopCommit& commit);
    // Where the frame at `frame_index` of a segment replaced since the vault was opened is now,
    // for readers that still hold the old place; nothing when it was not moved (or its moment
    // went).
    [[nodiscard]] std::optional<MovedGopFrame> moved_gop_frame(std::string_view segment_id,
                                                               std::uint16_t frame_index) const;

    StoreResult<GopSegment> load_gop_segment(std::string_view segment_id, std::string_view status);
    // The decrypted IVF stream of a ready segment.
    StoreResult<ArtifactContent> read_gop_artifact(std::string_view segment_id);
    // The same, opened to be decrypted range by range.
    StoreResult<OpenedArtifactContent> open_gop_artifact(std::string_view segment_id);
    // The same for a segment still being written, for the packer's read-back.
    StoreResult<ArtifactContent> read_gop_artifact_writing(std::string_view segment_id);
    // Frame rows of any segment, by frame index; empty for an unknown id.
    StoreResult<std::vector<GopFrameRow>> live_gop_frames(std::string_view segment_id);
    // Whether the segment has a frame row of that index (asked before every frame read).
    StoreResult<bool> has_live_gop_frame(std::string_view segment_id, std::uint16_t frame_index);
    StoreResult<GopSegmentDetail> gop_segment_view(std::string_view segment_id);
    StoreResult<PackStatusCounts> pack_status_counts();

    // Start-up repairs, in this order. Unfinished segments, and segments no moment refers to any
    // more (an older build kept them), are undone and their jobs marked interrupted, their stills
    // left for a later pass (a job whose run already sits in a ready segment is settled as done
    // with it);
    // stills replaced by a ready segment that decrypts are dropped; IVF artifacts no segment
    // refers to are deleted.
    StoreResult<std::uint64_t> rollback_orphans();
    StoreResult<std::uint64_t> reconcile_packed_stills();
    StoreResult<std::uint64_t> cleanup_unreferenced_artifacts();

private:
    struct Replacement {
        std::string old_segment_id;
        std::string new_segment_id;
        // New frame index by old frame index, sorted by the old.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> frames;
    };

    StoreResult<ArtifactContent> read_segment_artifact(std::string_view segment_id, std::string_view status);
    // Stages the stream and inserts its artifact row and a "writing" segment row; `in_transaction`
    // adds the caller's rows to the same transaction. The staged file goes when it fails.
    StoreResult<std::string> store_writing_segment(
        const GopCommit& commit,
        const std::function<StoreResult<void>(Database& db, const std::string& segment_id)>& in_transaction);

    VaultCore& core_;
    Artifacts& artifacts_;
    mutable common::Mutex replaced_mutex_;
    std::deque<Replacement> replaced_ GUARDED_BY(replaced_mutex_);  // the latest few, oldest first
};

}  // namespace vantorel::store
