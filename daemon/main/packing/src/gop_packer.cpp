#include "vantorel/daemon/packing/gop_packer.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "vantorel/common/clock.hpp"
#include "vantorel/codec/decoder.hpp"
#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/codec/thumbnail.hpp"
#include "vantorel/common/blake3.hpp"
#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/daemon/packing/thumbnail_edge.hpp"
#include "vantorel/daemon/runtime/environment.hpp"

namespace vantorel::daemon {

using store::PackCandidate;
using store::StoreError;
using store::StoreResult;

namespace {

constexpr std::int64_t kLongestRunGapMs = 30'000;
constexpr std::uint16_t kKeyints[] = {6, 12, 20, 24, 30};

std::string pack_payload(const PackRun& run, std::uint16_t keyint) {
    std::string out;
    common::JsonWriter json(out);
    json.begin_object();
    json.key("encoder");
    json.string(codec::kEncoderName);
    json.key("keyint");
    json.integer(std::uint64_t(keyint));
    json.key("moment_ids");
    json.begin_array();
    for (const PackCandidate& still : run) json.string(still.moment_id);
    json.end_array();
    json.end_object();
    return out;
}

ErrorChain from_store(const StoreError& error) {
    return ErrorChain::from(error.text());
}

// Every packed moment keeps a small JPEG once its still is gone, unless making it fails. It is
// made from the still as decoded for its frame, which is decoded once.
void ensure_thumbnail(store::Vault& vault, std::string_view moment_id, const codec::CodecResult<codec::RgbStill>& still,
                      common::Logger& log) {
    const auto failed = [&](std::string_view why) { log.log("thumbnail failed for moment {}: {}", moment_id, why); };
    auto existing = vault.moments().thumbnail_artifact_id(moment_id);
    if (!existing) return failed(existing.error().text());
    if (*existing) return;
    if (!still) return failed(still.error().text());
    auto thumbnail = codec::still_thumbnail(*still, kDefaultThumbnailEdge);
    if (!thumbnail) return failed(thumbnail.error().text());
    if (auto stored = vault.moments().set_thumbnail(moment_id, thumbnail->span()); !stored) {
        failed(stored.error().text());
    }
}

// The one setting of every group the packer encodes.
codec::Av1GopEncoder packing_encoder() {
    codec::Av1GopEncoder encoder;
    encoder.quantizer = 100;
    encoder.tiles = 4;
    encoder.speed = 8;
    return encoder;
}

// What the vault stores of an encoded group of `moment_ids`, first to last captured in that span.
store::GopCommit gop_commit(const codec::EncodedGop& gop, std::vector<std::string> moment_ids,
                            std::int64_t started_at_ms, std::int64_t ended_at_ms, std::function<void()> after_staging) {
    return store::GopCommit{.moment_ids = std::move(moment_ids),
                            .frames = gop.frames,
                            .ivf = gop.ivf.span(),
                            .codec = gop.codec,
                            .encoder = gop.encoder,
                            .encoder_version = gop.encoder_version,
                            .width = gop.width,
                            .height = gop.height,
                            .keyint = gop.keyint,
                            .started_at_ms = started_at_ms,
                            .ended_at_ms = ended_at_ms,
                            .content_hash = store::hex_hash(common::blake3_hash(gop.ivf.span())),
                            .after_staging = std::move(after_staging)};
}

// The stored file of a segment still being written decrypts to an AV1 stream whose key frame is
// the one encoded.
std::expected<void, ErrorChain> verify_written(store::GopSegments& gops, std::string_view segment_id,
                                               const codec::EncodedGop& gop) {
    auto stored = gops.read_gop_artifact_writing(segment_id);
    if (!stored) return std::unexpected(from_store(stored.error()));
    auto parsed = codec::parse_ivf(stored->bytes.span());
    if (!parsed) return std::unexpected(ErrorChain::from(parsed.error().text()));
    if (parsed->frames.empty()) return std::unexpected(ErrorChain::from("packed GOP has no frames"));
    if (common::blake3_hash(parsed->frames.front().data.span()) != gop.frames.front().content_hash) {
        return std::unexpected(ErrorChain::from("packed GOP keyframe hash mismatch"));
    }
    return {};
}

}  // namespace

bool env_flag(const std::optional<std::string>& value, bool fallback) noexcept {
    if (!value) return fallback;
    return *value == "1" || *value == "true" || *value == "TRUE" || *value == "yes";
}

GopPackerConfig GopPackerConfig::from(const Lookup& lookup) {
    GopPackerConfig config;
    const auto number = [&](std::string_view name, std::uint64_t max) -> std::optional<std::uint64_t> {
        const auto text = lookup(name);
        return text ? parse_unsigned(*text, max) : std::nullopt;
    };
    constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t window_s = number("VANTOREL_GOP_HOT_WINDOW_SECONDS", kU64).value_or(7'200);
    config.hot_window_ms = std::clamp<std::uint64_t>(window_s, 3'600, 7'200) * 1'000;
    config.hot_min_stills = number("VANTOREL_GOP_HOT_MIN_STILLS", kU64).value_or(360);
    config.ocr_grace_ms =
        std::int64_t(
            number("VANTOREL_GOP_OCR_GRACE_SECONDS", std::numeric_limits<std::uint32_t>::max()).value_or(600)) *
        1'000;
    const std::uint64_t keyint = number("VANTOREL_GOP_KEYINT", kU64).value_or(30);
    config.keyint =
        std::find(std::begin(kKeyints), std::end(kKeyints), keyint) != std::end(kKeyints) ? std::uint16_t(keyint) : 30;
    config.archive = env_flag(lookup("VANTOREL_GOP_ARCHIVE"), true);
    config.require_ac = env_flag(lookup("VANTOREL_GOP_REQUIRE_AC"), false);
    return config;
}

GopPackerConfig GopPackerConfig::from_env(const common::Environment& environment) {
    return from([&](std::string_view name) { return env_text(environment, name); });
}

store::PackWindow GopPackerConfig::window() const {
    return {.hot_window_ms = hot_window_ms, .hot_min_stills = hot_min_stills, .ocr_grace_ms = ocr_grace_ms};
}

bool continues_run(const PackCandidate& last, std::int64_t captured_at_ms, std::uint32_t width,
                   std::uint32_t height) noexcept {
    return width == last.width && height == last.height &&
           common::saturating_sub(captured_at_ms, last.captured_at_ms) <= kLongestRunGapMs;
}

std::vector<PackRun> fold_pack_runs(std::span<const PackCandidate> candidates, std::uint16_t keyint) {
    const std::size_t limit = std::max<std::size_t>(keyint, 1);
    std::vector<PackRun> runs;
    PackRun current;
    for (const PackCandidate& candidate : candidates) {
        if (!current.empty()) {
            const PackCandidate& last = current.back();
            if (!continues_run(last, candidate.captured_at_ms, candidate.width, candidate.height)) {
                runs.push_back(std::move(current));
                current.clear();
            }
        }
        current.push_back(candidate);
        if (current.size() == limit) {
            runs.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) runs.push_back(std::move(current));
    return runs;
}

GopPacker::GopPacker(GopPackerConfig config, GopPackerHooks hooks) : config_(config), hooks_(std::move(hooks)) {}

void GopPacker::step(PackStep reached) const {
    if (hooks_.on_step) hooks_.on_step(reached);
}

void GopPacker::note_failure(const PackRun& run, const ErrorChain& error) {
    const common::LockGuard lock(failures_mutex_);
    const std::string& first = run.front().moment_id;
    if (++failed_attempts_[first] < kMaxRunAttempts) return;
    failed_attempts_.erase(first);
    for (const PackCandidate& still : run) set_aside_.insert(still.moment_id);
    log_.log("skipping {} still(s) from moment {} after {} failed attempts; they stay JPEG: {}", run.size(), first,
             kMaxRunAttempts, error.message);
}

void GopPacker::forget_failures(const PackRun& run) {
    const common::LockGuard lock(failures_mutex_);
    failed_attempts_.erase(run.front().moment_id);
}

StoreResult<bool> GopPacker::run_can_grow(store::Vault& vault, const PackRun& run) {
    if (run.size() >= std::max<std::size_t>(config_.keyint, 1)) return false;
    auto successor = vault.gop_segments().session_successor(run.back().moment_id);
    if (!successor) return std::unexpected(successor.error());
    if (!*successor) return false;
    const auto& next = (*successor)->next;
    if (!next) return !(*successor)->session_ended;
    {
        const common::LockGuard lock(failures_mutex_);
        if (set_aside_.contains(next->id)) return false;
    }
    return continues_run(run.back(), next->captured_at_ms, next->width, next->height);
}

PassResult GopPacker::pack_one_inner(store::Vault& vault, std::int64_t now_ms) {
    auto candidates = vault.gop_segments().list_pack_candidates(now_ms, config_.window());
    if (!candidates) return std::unexpected(from_store(candidates.error()));
    {
        const common::LockGuard lock(failures_mutex_);
        const auto is_set_aside = [&](const PackCandidate& c)
                                      REQUIRES(failures_mutex_) { return set_aside_.contains(c.moment_id); };
        std::erase_if(*candidates, is_set_aside);
    }
    const std::vector<PackRun> runs = fold_pack_runs(*candidates, config_.keyint);
    if (runs.empty()) return std::nullopt;
    const PackRun& run = runs.front();
    auto can_grow = run_can_grow(vault, run);
    if (!can_grow) return std::unexpected(from_store(can_grow.error()));
    if (*can_grow) return std::nullopt;
    // Before a still is read: a still that is gone would fail the run at every pass, after every
    // other still before it was read and decoded. The next pass takes the run without it.
    auto left_out = leave_out_missing_stills(vault, run, now_ms);
    if (!left_out) return std::unexpected(from_store(left_out.error()));
    if (*left_out) return std::nullopt;

    auto job = vault.gop_segments().insert_pack_job(now_ms, pack_payload(run, config_.keyint));
    if (!job) return std::unexpected(from_store(job.error()));
    PassResult result = pack_run(vault, run, *job, now_ms);
    if (result) {
        forget_failures(run);
    } else {
        note_failure(run, result.error());
    }
    return result;
}

std::expected<codec::EncodedGop, ErrorChain> GopPacker::encode_run(store::Vault& vault, const PackRun& run) {
    // Each still is decoded only when the encoder asks for it, so one decoded picture (the
    // screen in the clear, wiped when it is replaced) is held at a time, not the whole run.
    std::optional<ErrorChain> source_error;
    codec::I420Image picture;
    const codec::GopFrameSource frame = [&](std::size_t index) -> codec::CodecResult<codec::GopFrameInput> {
        const PackCandidate& still = run[index];
        const auto stop = [&](ErrorChain error) -> codec::CodecResult<codec::GopFrameInput> {
            source_error = std::move(error);
            return std::unexpected(codec::CodecError::Encode{source_error->message});
        };
        auto jpeg = vault.artifacts().read(still.image_artifact_id);
        if (!jpeg) return stop(from_store(jpeg.error()));
        const auto rgb = codec::decode_jpeg_rgb(jpeg->bytes.span());
        ensure_thumbnail(vault, still.moment_id, rgb, log_);
        if (!rgb) return stop(ErrorChain::from(rgb.error().text()));
        auto decoded = codec::rgb_to_i420(*rgb);
        if (!decoded) return stop(ErrorChain::from(decoded.error().text()));
        const std::uint32_t width = still.width & ~1u;
        const std::uint32_t height = still.height & ~1u;
        if (decoded->width != width || decoded->height != height) {
            return stop(ErrorChain::from(fmt::format("decoded {}x{} but stored size was {}x{}", decoded->width,
                                                     decoded->height, width, height)));
        }
        picture = std::move(*decoded);
        return codec::GopFrameInput{.moment_id = still.moment_id,
                                    .captured_at_ms = still.captured_at_ms,
                                    .width = picture.width,
                                    .height = picture.height,
                                    .i420 = picture.data.span()};
    };
    const auto started = common::steady_now();
    auto gop = packing_encoder().encode_closed_gop(run.size(), frame);
    if (source_error) return std::unexpected(std::move(*source_error));
    if (!gop) return std::unexpected(ErrorChain::from(gop.error().text()));
    const double elapsed_ms = std::chrono::duration<double, std::milli>(common::steady_now() - started).count();
    pack_log_.log("{} frames {}x{} in {:.1f}s ({:.0f} ms/frame)", gop->frames.size(), gop->width, gop->height,
                  elapsed_ms / 1000.0, elapsed_ms / double(gop->frames.size()));
    return std::move(*gop);
}

PassResult GopPacker::pack_run(store::Vault& vault, const PackRun& run, const std::string& job_id,
                               std::int64_t now_ms) {
    store::GopSegments& gops = vault.gop_segments();
    // The job records the error's own message; a failing record replaces it.
    const auto fail = [&](ErrorChain error) -> PassResult {
        if (auto finished = gops.finish_pack_job(job_id, now_ms, std::nullopt, error.message); !finished) {
            return std::unexpected(from_store(finished.error()));
        }
        return std::unexpected(std::move(error));
    };

    auto encoded = encode_run(vault, run);
    if (!encoded) return fail(std::move(encoded.error()));
    const codec::EncodedGop& gop = *encoded;
    step(PackStep::Encoded);

    std::vector<std::string> moment_ids;
    for (const PackCandidate& still : run) moment_ids.push_back(still.moment_id);
    const store::GopCommit commit = gop_commit(gop, std::move(moment_ids), run.front().captured_at_ms,
                                               run.back().captured_at_ms, [this] { step(PackStep::Staged); });
    auto segment = gops.commit_gop(commit);
    if (!segment && segment.error().kind() == StoreError::Kind::GopStale) {
        if (auto finished = gops.finish_pack_job(job_id, now_ms, std::nullopt, "retention raced the commit");
            !finished) {
            return std::unexpected(from_store(finished.error()));
        }
        return std::nullopt;
    }
    if (!segment) return fail(from_store(segment.error()));
    step(PackStep::Committed);

    const auto verified = verify_written(gops, *segment, gop);
    if (!verified) {
        if (auto aborted = gops.abort_gop(*segment); !aborted) {
            log_.log("abort after verify fail for {}: {}", *segment, aborted.error().text());
        }
        return fail(verified.error());
    }
    if (auto ready = gops.mark_gop_ready(*segment); !ready) return std::unexpected(from_store(ready.error()));
    step(PackStep::Ready);
    if (auto done = gops.finish_pack_job(job_id, now_ms, *segment, std::nullopt); !done) {
        return std::unexpected(from_store(done.error()));
    }
    if (auto dropped = gops.drop_unpinned_stills(*segment); !dropped) {
        log_.log("drop stills failed for {}: {}", *segment, dropped.error().text());
    }
    return std::move(*segment);
}

StoreResult<bool> GopPacker::leave_out_missing_stills(store::Vault& vault, const PackRun& run, std::int64_t now_ms) {
    bool left_out = false;
    for (const PackCandidate& still : run) {
        VANTOREL_TRY(stored, vault.artifacts().is_stored(still.image_artifact_id));
        if (stored) continue;
        VANTOREL_TRY_VOID(vault.gop_segments().note_missing_still(still.moment_id, now_ms));
        log_.log("the still of moment {} is gone; it is left out of packing", still.moment_id);
        left_out = true;
    }
    return left_out;
}

PassResult GopPacker::repack_one_inner(store::Vault& vault) {
    store::GopSegments& gops = vault.gop_segments();
    // Read before the scan: a deletion that ends during it makes the next pass scan again.
    const std::uint64_t departures = gops.departures();
    if (cut_scan_departures_ != departures) {
        auto cut = gops.list_cut_segments();
        if (!cut) return std::unexpected(from_store(cut.error()));
        cut_segments_ = std::move(*cut);
        cut_scan_departures_ = departures;
    }
    {
        const common::LockGuard lock(failures_mutex_);
        const auto is_set_aside = [&](const std::string& id)
                                      REQUIRES(failures_mutex_) { return repacks_set_aside_.contains(id); };
        std::erase_if(cut_segments_, is_set_aside);
    }
    if (cut_segments_.empty()) return std::nullopt;
    const std::string segment_id = cut_segments_.front();
    PassResult result = repack_segment(vault, segment_id);
    if (!result) {
        const common::LockGuard lock(failures_mutex_);
        if (++failed_repacks_[segment_id] < kMaxRunAttempts) return result;
        failed_repacks_.erase(segment_id);
        repacks_set_aside_.insert(segment_id);
        log_.log("leaving segment {} as it is after {} failed attempts to encode its kept frames again: {}", segment_id,
                 kMaxRunAttempts, result.error().message);
        return result;
    }
    {
        const common::LockGuard lock(failures_mutex_);
        failed_repacks_.erase(segment_id);
    }
    std::erase(cut_segments_, segment_id);
    // A race lost means moments left meanwhile: what is cut now is found again.
    if (!*result) cut_scan_departures_.reset();
    return result;
}

PassResult GopPacker::repack_segment(store::Vault& vault, const std::string& segment_id) {
    store::GopSegments& gops = vault.gop_segments();
    auto kept = gops.kept_gop_frames(segment_id);
    if (!kept) return std::unexpected(from_store(kept.error()));
    if (kept->empty()) return std::nullopt;
    auto stored = gops.read_gop_artifact(segment_id);
    if (!stored && stored.error().kind() == StoreError::Kind::GopNotFound) return std::nullopt;
    if (!stored) return std::unexpected(from_store(stored.error()));
    auto encoded = encode_kept(stored->bytes.span(), *kept);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    step(PackStep::Encoded);
    return replace_segment(vault, segment_id, *kept, *encoded);
}

std::expected<codec::EncodedGop, ErrorChain> GopPacker::encode_kept(std::span<const std::uint8_t> ivf,
                                                                    std::span<const store::KeptGopFrame> kept) {
    auto decoder = codec::Av1GopDecoder::open(ivf);
    if (!decoder) return std::unexpected(ErrorChain::from(decoder.error().text()));
    // Frames are decoded in stream order as the encoder asks for the kept ones, so one decoded
    // picture is held at a time; those of the frames that go are wiped as they are passed.
    std::size_t decoded = 0;
    codec::I420Image picture;
    const codec::GopFrameSource frame = [&](std::size_t index) -> codec::CodecResult<codec::GopFrameInput> {
        const store::KeptGopFrame& wanted = kept[index];
        while (decoded <= wanted.frame_index) {
            auto next = decoder->next();
            if (!next) return std::unexpected(next.error());
            picture = std::move(*next);
            ++decoded;
        }
        return codec::GopFrameInput{.moment_id = wanted.moment_id,
                                    .captured_at_ms = wanted.captured_at_ms,
                                    .width = picture.width,
                                    .height = picture.height,
                                    .i420 = picture.data.span()};
    };
    const auto started = common::steady_now();
    auto gop = packing_encoder().encode_closed_gop(kept.size(), frame);
    if (!gop) return std::unexpected(ErrorChain::from(gop.error().text()));
    const double elapsed_ms = std::chrono::duration<double, std::milli>(common::steady_now() - started).count();
    pack_log_.log("{} of {} frames {}x{} again in {:.1f}s", gop->frames.size(), decoder->frame_count(), gop->width,
                  gop->height, elapsed_ms / 1000.0);
    return std::move(*gop);
}

PassResult GopPacker::replace_segment(store::Vault& vault, const std::string& segment_id,
                                      std::span<const store::KeptGopFrame> kept, const codec::EncodedGop& gop) {
    store::GopSegments& gops = vault.gop_segments();
    std::vector<std::string> moment_ids;
    for (const store::KeptGopFrame& frame : kept) moment_ids.push_back(frame.moment_id);
    store::GopCommit commit = gop_commit(gop, std::move(moment_ids), kept.front().captured_at_ms,
                                         kept.back().captured_at_ms, [this] { step(PackStep::Staged); });
    commit.after_publishing = [this] { step(PackStep::Ready); };
    auto replacement = gops.stage_repacked_gop(commit);
    if (!replacement) return std::unexpected(from_store(replacement.error()));
    step(PackStep::Committed);

    const auto undo = [&](std::string_view why) {
        if (auto aborted = gops.abort_gop(*replacement); !aborted) {
            log_.log("abort after {} for {}: {}", why, *replacement, aborted.error().text());
        }
    };
    if (const auto verified = verify_written(gops, *replacement, gop); !verified) {
        undo("verify fail");
        return std::unexpected(verified.error());
    }
    auto replaced = gops.publish_repacked_gop(segment_id, *replacement, commit);
    if (!replaced) {
        undo("publish fail");
        if (replaced.error().kind() == StoreError::Kind::GopStale) return std::nullopt;
        return std::unexpected(from_store(replaced.error()));
    }
    if (auto removed = vault.artifacts().remove(*replaced); !removed) {
        log_.log("remove replaced segment file {} failed: {}", *replaced, removed.error().text());
    }
    log_.log("segment {} kept {} frame(s) as {}", segment_id, kept.size(), *replacement);
    return std::move(*replacement);
}

StoreResult<protocol::ArtifactPieces> open_gop_frame(store::Vault& vault, std::string_view segment_id,
                                                     std::uint16_t index, protocol::GopReadMode mode) {
    store::GopSegments& gops = vault.gop_segments();
    // A segment that lost moments is replaced by a group of the frames left; a reader that found a
    // frame at its old place, before or while that happened, is served from the new one.
    std::string segment(segment_id);
    std::uint16_t frame = index;
    std::optional<store::OpenedArtifactContent> stored;
    for (bool followed = false;;) {
        auto live = gops.has_live_gop_frame(segment, frame);
        if (!live) return std::unexpected(live.error());
        std::optional<StoreError> failed;
        if (*live) {
            auto opened = gops.open_gop_artifact(segment);
            if (opened) {
                stored.emplace(std::move(*opened));
                break;
            }
            failed = opened.error();
        }
        const auto moved = followed ? std::nullopt : gops.moved_gop_frame(segment, frame);
        if (!moved) {
            if (failed) return std::unexpected(*failed);
            return std::unexpected(StoreError::gop_not_found(fmt::format("{}#{}", segment_id, index)));
        }
        segment = moved->segment_id;
        frame = moved->frame_index;
        followed = true;
    }
    // A group's frames are read from its keyframe on: none is served while a clearing under way
    // takes a moment of the segment.
    auto withheld = vault.moments().withholds_segment(segment);
    if (!withheld) return std::unexpected(withheld.error());
    if (*withheld) return std::unexpected(StoreError::gop_not_found(fmt::format("{}#{}", segment_id, index)));
    const auto stream = std::make_shared<const store::OpenedArtifact>(std::move(stored->bytes));
    const codec::IvfReader read = [stream](std::size_t offset, std::span<std::uint8_t> out) {
        stream->read(offset, out);
    };
    // The stream checked, so one that cannot be cut is reported as undecryptable content.
    auto slice = codec::IvfSlice::plan(stream->size(), read, mode == protocol::GopReadMode::Poster ? 0 : frame);
    if (!slice) return std::unexpected(StoreError::crypto());
    const std::uint64_t length = slice->size();
    return protocol::ArtifactPieces{
        std::move(stored->id), std::string(store::kGopContentType), length,
        [slice = std::move(*slice), read](std::uint64_t position, std::span<std::uint8_t> out) {
            slice.write(static_cast<std::size_t>(position), out, read);
        }};
}

StoreResult<protocol::ArtifactPayload> read_gop_frame(store::Vault& vault, std::string_view segment_id,
                                                      std::uint16_t index, protocol::GopReadMode mode) {
    VANTOREL_TRY(pieces, open_gop_frame(vault, segment_id, index, mode));
    // Written whole below.
    auto bytes = common::SecureBuffer::for_overwrite(static_cast<std::size_t>(pieces.byte_length));
    pieces.write(0, bytes.span());
    return protocol::ArtifactPayload{std::move(pieces.id), std::move(pieces.content_type), std::move(bytes)};
}

}  // namespace vantorel::daemon
