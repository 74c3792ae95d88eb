// Bytes per still that packing stores while a daemon records on, one still every 10 s and one
// packer pass after each still. The baseline is what packing each short tail as soon as it comes
// first gives in steady state: every still its own one-frame group, from the same encoder with
// the packer's settings, over the same stills. Goal: at most half the baseline's bytes per
// still. Exits 1 when missed.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace {

namespace daemon = vantorel::daemon;
namespace test_support = vantorel::test_support;

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kStills = 120;
constexpr std::int64_t kIntervalMs = 10'000;
constexpr std::int64_t kHotWindowMs = 120'000;
constexpr double kGoalRatio = 0.5;

struct Outcome {
    std::uint64_t packed_stills = 0;
    std::uint64_t segment_bytes = 0;
    std::uint64_t segments = 0;
};

Outcome record(const std::vector<std::vector<std::uint8_t>>& stills) {
    const test_support::TempDir dir;
    const auto vault = test_support::open_test_vault(dir.path());
    const auto session = vault->moments().create_session(0);
    daemon::GopPacker packer(
        daemon::GopPackerConfig{.hot_window_ms = kHotWindowMs, .hot_min_stills = 0, .ocr_grace_ms = 0, .keyint = 30});
    Outcome outcome;
    for (int i = 0; i < int(stills.size()); ++i) {
        const std::int64_t now = std::int64_t(i) * kIntervalMs;
        (void)vault->moments().insert(session->id, now, "image/jpeg", stills[std::size_t(i)]);
        auto packed = packer.pack_one_inner(*vault, now + 1);
        if (!packed) std::fprintf(stderr, "pass failed: %s\n", packed.error().one_line().c_str());
        if (!packed || !*packed) continue;
        auto segment = vault->gop_segments().gop_segment_view(**packed);
        auto bytes = vault->gop_segments().read_gop_artifact(**packed);
        if (!segment || !bytes) continue;
        outcome.packed_stills += segment->frames.size();
        outcome.segment_bytes += bytes->bytes.size();
        ++outcome.segments;
    }
    return outcome;
}

// The first `count` stills, each encoded as a group of its own.
Outcome one_frame_groups(const std::vector<std::vector<std::uint8_t>>& stills, std::uint64_t count) {
    const vantorel::codec::Av1GopEncoder encoder;
    Outcome outcome;
    for (std::uint64_t i = 0; i < count && i < stills.size(); ++i) {
        auto picture = vantorel::codec::jpeg_to_i420(stills[i]);
        if (!picture) continue;
        const vantorel::codec::GopFrameInput frame{.moment_id = "still",
                                                   .captured_at_ms = std::int64_t(i),
                                                   .width = picture->width,
                                                   .height = picture->height,
                                                   .i420 = picture->data.span()};
        auto gop = encoder.encode_closed_gop(std::span(&frame, 1));
        if (!gop) continue;
        outcome.packed_stills += 1;
        outcome.segment_bytes += gop->ivf.span().size();
        ++outcome.segments;
    }
    return outcome;
}

double per_still(const Outcome& outcome) {
    return outcome.packed_stills == 0 ? 0.0 : double(outcome.segment_bytes) / double(outcome.packed_stills);
}

}  // namespace

int main() {
    std::vector<std::vector<std::uint8_t>> stills;
    // A page of text scrolled a little every third still, as a reader's screen looks.
    for (int i = 0; i < kStills; ++i) stills.push_back(test_support::text_page_jpeg(kWidth, kHeight, (i / 3) * 24));
    const Outcome ours = record(stills);
    const Outcome baseline = one_frame_groups(stills, ours.packed_stills);
    std::printf("steady-state packing, %d stills %dx%d every %lld s\n", kStills, kWidth, kHeight,
                static_cast<long long>(kIntervalMs / 1000));
    std::printf("  waiting for full groups: %llu stills in %llu segments, %.0f bytes/still\n",
                static_cast<unsigned long long>(ours.packed_stills), static_cast<unsigned long long>(ours.segments),
                per_still(ours));
    std::printf("  one-frame groups (baseline): %llu stills in %llu segments, %.0f bytes/still\n",
                static_cast<unsigned long long>(baseline.packed_stills),
                static_cast<unsigned long long>(baseline.segments), per_still(baseline));
    const double ratio = per_still(baseline) == 0.0 ? 0.0 : per_still(ours) / per_still(baseline);
    std::printf("  ratio %.3f (goal at most %.2f)\n", ratio, kGoalRatio);
    return ours.packed_stills > 0 && ratio <= kGoalRatio ? 0 : 1;
}
