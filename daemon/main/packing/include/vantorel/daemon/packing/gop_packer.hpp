// The GOP packer: re-encodes runs of cold JPEG stills as closed AV1 groups stored as encrypted
// IVF segments, then drops the stills, one group per pass; re-encodes a segment that lost some of
// its moments as a group of the frames left, so that no file keeps the pictures of moments that
// are gone; and the cut of one frame of a stored segment that the `read_gop_frame` request serves.
// Threading: a GopPacker is shared; pack_one_inner and repack_one_inner run on the packer's own
// thread and block (vault, decoding, encoding). open_gop_frame and read_gop_frame block and run on the
// blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/artifacts/gop_segments.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::codec {
struct EncodedGop;
}

namespace vantorel::daemon {

// Read once at start-up; unusable values fall back to the defaults or are clamped.
struct GopPackerConfig {
    std::uint64_t hot_window_ms = 7'200'000;
    std::uint64_t hot_min_stills = 360;
    std::int64_t ocr_grace_ms = 600'000;
    std::uint16_t keyint = 30;
    bool archive = true;
    bool require_ac = false;

    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
    // The VANTOREL_GOP_* variables as `lookup` gives them (nothing: unset or not Unicode).
    [[nodiscard]] static GopPackerConfig from(const Lookup& lookup);
    [[nodiscard]] static GopPackerConfig from_env(const common::Environment& environment);

    [[nodiscard]] store::PackWindow window() const;
};

// True for exactly "1", "true", "TRUE" and "yes"; `fallback` when unset.
[[nodiscard]] bool env_flag(const std::optional<std::string>& value, bool fallback) noexcept;

// The steps of a pass that crash tests stop the process at.
enum class PackStep { Encoded, Staged, Committed, Ready };

// The thread's pauses, and a call at each step of a pass: these defaults in the program, others
// only where a test sets them (TestHooks::packer).
struct GopPackerHooks {
    std::chrono::milliseconds start_delay{15'000};
    std::chrono::milliseconds busy_wait{1'000};
    std::chrono::milliseconds pass_wait{5'000};
    std::function<void(PackStep)> on_step;
};

using PackRun = std::vector<store::PackCandidate>;

// Whether a still taken at `captured_at_ms` with this size may follow `last` in one run: the same
// size, and at most 30 s later.
[[nodiscard]] bool continues_run(const store::PackCandidate& last, std::int64_t captured_at_ms, std::uint32_t width,
                                 std::uint32_t height) noexcept;

// Splits the candidates, in their order, into runs of one picture size with gaps of at most
// 30 s and at most `keyint` stills each.
[[nodiscard]] std::vector<PackRun> fold_pack_runs(std::span<const store::PackCandidate> candidates,
                                                  std::uint16_t keyint);

// A run that fails this many passes in a row is set aside; its stills stay JPEG.
inline constexpr unsigned kMaxRunAttempts = 3;

using PassResult = std::expected<std::optional<std::string>, ErrorChain>;

class GopPacker {
public:
    explicit GopPacker(GopPackerConfig config, GopPackerHooks hooks = {});
    GopPacker(const GopPacker&) = delete;
    GopPacker& operator=(const GopPacker&) = delete;

    [[nodiscard]] const GopPackerConfig& config() const { return config_; }
    [[nodiscard]] const GopPackerHooks& hooks() const { return hooks_; }
    // True while a pass runs; switched only by the packer's thread.
    std::atomic<bool>& packing() { return packing_; }

    // One pass: the segment id when a group was committed and published, nothing when there
    // was nothing to pack, the commit lost a race with retention, or a still of the run was found
    // gone (it is noted in the vault, logged once and left out from then on). A first run shorter than
    // `keyint` waits while it can still grow (its session goes on and its next moment would
    // join it), so a daemon that runs on packs full groups, not one still at a time.
    [[nodiscard]] PassResult pack_one_inner(store::Vault& vault, std::int64_t now_ms);
    // One pass over the segments cut by deletions, run before packing: the oldest of them is
    // decoded and its kept frames encoded again as a new segment, which takes over its moments in
    // one transaction before the old file goes. The new segment id, or nothing when no segment is
    // cut or a deletion raced the re-encoding (the segment is taken again by a later pass). The
    // vault is scanned for cut segments only when packed moments left it since the last scan.
    [[nodiscard]] PassResult repack_one_inner(store::Vault& vault);

private:
    // The run's stills as one closed group, each decoded only when the encoder asks for it.
    [[nodiscard]] std::expected<codec::EncodedGop, ErrorChain> encode_run(store::Vault& vault, const PackRun& run);
    [[nodiscard]] PassResult pack_run(store::Vault& vault, const PackRun& run, const std::string& job_id,
                                      std::int64_t now_ms);
    // Notes each still of the run whose file or row is gone; whether there was one.
    [[nodiscard]] store::StoreResult<bool> leave_out_missing_stills(store::Vault& vault, const PackRun& run,
                                                                    std::int64_t now_ms);
    [[nodiscard]] PassResult repack_segment(store::Vault& vault, const std::string& segment_id);
    // A cut segment's kept frames, decoded from its stream, as one closed group again.
    [[nodiscard]] std::expected<codec::EncodedGop, ErrorChain> encode_kept(std::span<const std::uint8_t> ivf,
                                                                           std::span<const store::KeptGopFrame> kept);
    // Stages and verifies the new group, which then takes over the cut segment's moments.
    [[nodiscard]] PassResult replace_segment(store::Vault& vault, const std::string& segment_id,
                                             std::span<const store::KeptGopFrame> kept, const codec::EncodedGop& gop);
    void step(PackStep reached) const;
    // Counts a failed pass of the run that starts with `first`; sets the run aside at the limit.
    void note_failure(const PackRun& run, const ErrorChain& error);
    void forget_failures(const PackRun& run);
    // Whether a run shorter than `keyint` may still get more stills, so packing it now would
    // make a needlessly short group.
    [[nodiscard]] store::StoreResult<bool> run_can_grow(store::Vault& vault, const PackRun& run);

    GopPackerConfig config_;
    GopPackerHooks hooks_;
    std::atomic<bool> packing_{false};
    common::Logger log_{"gop packer"};
    common::Logger pack_log_{"gop pack"};
    // Used by the packer's thread only; the lock keeps direct callers (tests) sound too.
    common::Mutex failures_mutex_;
    std::unordered_map<std::string, unsigned> failed_attempts_ GUARDED_BY(failures_mutex_);  // by first moment id
    std::set<std::string> set_aside_ GUARDED_BY(failures_mutex_);                            // moment ids
    std::unordered_map<std::string, unsigned> failed_repacks_ GUARDED_BY(failures_mutex_);   // by segment id
    std::set<std::string> repacks_set_aside_ GUARDED_BY(failures_mutex_);                    // segment ids
    // The packer's thread only: the cut segments found by the last scan, not yet re-encoded, and
    // the count of departures that scan saw.
    std::vector<std::string> cut_segments_;
    std::optional<std::uint64_t> cut_scan_departures_;
};

// One frame of a ready segment as a self-contained IVF: the key frame alone ("poster"), or the
// frames from the key frame through `index` ("exact"). The segment is checked whole here and
// decrypted only as the pieces are written, which may be on another thread.
[[nodiscard]] store::StoreResult<protocol::ArtifactPieces> open_gop_frame(store::Vault& vault,
                                                                          std::string_view segment_id,
                                                                          std::uint16_t index,
                                                                          protocol::GopReadMode mode);
// The same frame written whole.
[[nodiscard]] store::StoreResult<protocol::ArtifactPayload> read_gop_frame(store::Vault& vault,
                                                                           std::string_view segment_id,
                                                                           std::uint16_t index,
                                                                           protocol::GopReadMode mode);

}  // namespace vantorel::daemon
