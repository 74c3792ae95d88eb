#include "vantorel/codec/encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vantorel/codec/ivf.hpp"

namespace vantorel::codec {
namespace {

std::size_t i420_size(std::uint32_t width, std::uint32_t height) {
    const std::size_t luma = std::size_t(width) * height;
    return luma + luma / 2;
}

// A picture with content that changes from frame to frame, so inter frames carry real data.
std::vector<std::uint8_t> moving_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frame) {
    std::vector<std::uint8_t> i420(i420_size(width, height), 128);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) i420[y * width + x] = ((x + 3 * frame) / 4 + y / 4) % 2 ? 200 : 40;
    }
    return i420;
}

GopFrameInput input(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> i420) {
    return {.moment_id = "moment", .captured_at_ms = 0, .width = width, .height = height, .i420 = i420};
}

TEST(EncodeClosedGop, RefusesBadInputBeforeEncoding) {
    const std::vector<std::uint8_t> big(i420_size(1920, 1200), 0);
    const std::span<const std::uint8_t> all(big);
    const auto sized = [&](std::uint32_t w, std::uint32_t h) { return input(w, h, all.first(i420_size(w, h))); };
    const struct {
        const char* name;
        std::vector<GopFrameInput> frames;
        std::string text;
    } cases[] = {
        {"empty", {}, "closed GOP needs at least one frame"},
        {"too narrow", {sized(15, 16)}, "invalid I420 dimensions 15x16 (need even, >= 16)"},
        {"odd width", {sized(17, 16)}, "invalid I420 dimensions 17x16 (need even, >= 16)"},
        {"odd height", {sized(16, 17), sized(16, 16)}, "invalid I420 dimensions 16x17 (need even, >= 16)"},
        {"third frame smaller",
         {sized(1920, 1200), sized(1920, 1200), sized(1920, 1080)},
         "frame 2 is 1920x1080, expected 1920x1200"},
        {"one byte short", {sized(16, 16), input(16, 16, all.first(383))}, "frame 1 I420 length 383, expected 384"},
        {"first frame long", {input(16, 16, all.first(385))}, "frame 0 I420 length 385, expected 384"},
    };
    const Av1GopEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gop = encoder.encode_closed_gop(c.frames);
        ASSERT_FALSE(gop.has_value());
        EXPECT_EQ(gop.error().text(), c.text);
    }
}

// The frame-count limit is checked only once every frame passed its size and length checks.
TEST(EncodeClosedGop, LimitsAGroupToSixteenBitKeyint) {
    const std::vector<std::uint8_t> picture(i420_size(16, 16), 0);
    std::vector<GopFrameInput> frames(65536, input(16, 16, picture));
    const Av1GopEncoder encoder;
    const auto too_long = encoder.encode_closed_gop(frames);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().text(), "GOP of 65536 frames exceeds u16 keyint");

    frames.back().i420 = std::span(picture).first(10);
    const auto bad_last = encoder.encode_closed_gop(frames);
    ASSERT_FALSE(bad_last.has_value());
    EXPECT_EQ(bad_last.error().text(), "frame 65535 I420 length 10, expected 384");
}

void expect_consistent(const EncodedGop& gop, std::size_t frame_count) {
    EXPECT_EQ(gop.codec, "av01");
    EXPECT_EQ(gop.encoder, "rav1e");
    EXPECT_TRUE(gop.encoder_version.starts_with("0.5")) << gop.encoder_version;
    EXPECT_EQ(gop.keyint, frame_count);
    ASSERT_EQ(gop.frames.size(), frame_count);
    const auto parsed = parse_ivf(gop.ivf.span());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    ASSERT_EQ(parsed->frames.size(), frame_count);
    EXPECT_EQ(parsed->width, gop.width);
    EXPECT_EQ(parsed->height, gop.height);
    std::size_t offset = 32;
    for (std::size_t i = 0; i < frame_count; ++i) {
        SCOPED_TRACE(i);
        const EncodedGopFrame& frame = gop.frames[i];
        EXPECT_EQ(frame.frame_index, i);
        EXPECT_EQ(frame.byte_offset, offset);
        EXPECT_EQ(parsed->frames[i].offset, offset);
        EXPECT_EQ(frame.byte_length, parsed->frames[i].data.size());
        EXPECT_GT(frame.byte_length, 0u);
        EXPECT_EQ(frame.content_hash, common::blake3_hash(parsed->frames[i].data.span()));
        // Closed group: the first frame is the only key frame.
        EXPECT_EQ(frame.is_keyframe, i == 0);
        offset += 12 + frame.byte_length;
    }
    EXPECT_EQ(offset, gop.ivf.size());
}

TEST(EncodeClosedGop, OneFrameIsAStillPicture) {
    const auto picture = moving_picture(16, 16, 0);
    const std::vector<GopFrameInput> frames = {input(16, 16, picture)};
    const auto gop = Av1GopEncoder{}.encode_closed_gop(frames);
    ASSERT_TRUE(gop.has_value()) << gop.error().text();
    EXPECT_EQ(gop->width, 16u);
    EXPECT_EQ(gop->height, 16u);
    expect_consistent(*gop, 1);
}

TEST(EncodeClosedGop, ManyFramesFormOneClosedGroupInInputOrder) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::uint32_t i = 0; i < 12; ++i) pictures.push_back(moving_picture(96, 64, i));
    std::vector<GopFrameInput> frames;
    for (const auto& picture : pictures) frames.push_back(input(96, 64, picture));
    const auto gop = Av1GopEncoder{}.encode_closed_gop(frames);
    ASSERT_TRUE(gop.has_value()) << gop.error().text();
    EXPECT_EQ(gop->width, 96u);
    EXPECT_EQ(gop->height, 64u);
    expect_consistent(*gop, 12);
}

// The packer decodes each still when the encoder asks for it: the group must be the one the whole
// run gives, and a still that cannot be given ends the encode with the source's own error.
TEST(EncodeClosedGop, AFrameSourceGivesTheSameGroupAndEndsOnItsError) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::uint32_t i = 0; i < 8; ++i) pictures.push_back(moving_picture(96, 64, i));
    std::vector<GopFrameInput> frames;
    for (const auto& picture : pictures) frames.push_back(input(96, 64, picture));
    const auto whole = Av1GopEncoder{}.encode_closed_gop(frames);
    ASSERT_TRUE(whole.has_value()) << whole.error().text();

    std::vector<std::size_t> asked;
    // One buffer reused for every frame, as a decoding source does.
    std::vector<std::uint8_t> current;
    const GopFrameSource source = [&](std::size_t index) -> CodecResult<GopFrameInput> {
        asked.push_back(index);
        current = pictures[index];
        return input(96, 64, current);
    };
    const auto streamed = Av1GopEncoder{}.encode_closed_gop(frames.size(), source);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().text();
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(streamed->ivf.size(), whole->ivf.size());
    EXPECT_TRUE(std::equal(streamed->ivf.span().begin(), streamed->ivf.span().end(), whole->ivf.span().begin()));
    expect_consistent(*streamed, frames.size());

    const GopFrameSource failing = [&](std::size_t index) -> CodecResult<GopFrameInput> {
        if (index == 5) return std::unexpected(CodecError::Jpeg{"still 5 is damaged"});
        return frames[index];
    };
    const auto failed = Av1GopEncoder{}.encode_closed_gop(frames.size(), failing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<CodecError::Jpeg>());

    const GopFrameSource resized = [&](std::size_t index) -> CodecResult<GopFrameInput> {
        return index == 3 ? input(64, 96, frames[index].i420) : frames[index];
    };
    const auto mismatched = Av1GopEncoder{}.encode_closed_gop(frames.size(), resized);
    ASSERT_FALSE(mismatched.has_value());
    EXPECT_EQ(mismatched.error().text(), "frame 3 is 64x96, expected 96x64");
}

// The packer's short lookahead only saves memory: stored groups must keep the bytes the
// library's default lookahead gives.
TEST(EncodeClosedGop, AOneFrameLookaheadGivesTheBytesOfTheLibraryDefault) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::uint32_t i = 0; i < 30; ++i) pictures.push_back(moving_picture(320, 192, i));
    std::vector<GopFrameInput> frames;
    for (const auto& picture : pictures) frames.push_back(input(320, 192, picture));
    Av1GopEncoder library_default;
    library_default.lookahead_frames = 40;
    const auto expected = library_default.encode_closed_gop(frames);
    const auto packed = Av1GopEncoder{}.encode_closed_gop(frames);
    ASSERT_TRUE(expected.has_value() && packed.has_value());
    ASSERT_EQ(packed->ivf.size(), expected->ivf.size());
    EXPECT_TRUE(std::equal(packed->ivf.span().begin(), packed->ivf.span().end(), expected->ivf.span().begin()));
}

TEST(EncodeClosedGop, ASizeTheEncoderRefusesIsAnEncodeError) {
    const std::vector<std::uint8_t> picture(i420_size(65536, 16), 0);
    const std::vector<GopFrameInput> frames = {input(65536, 16, picture)};
    const auto gop = Av1GopEncoder{}.encode_closed_gop(frames);
    ASSERT_FALSE(gop.has_value());
    EXPECT_TRUE(gop.error().is<CodecError::Encode>());
    EXPECT_TRUE(gop.error().text().starts_with("rav1e: ")) << gop.error().text();
}

}  // namespace
}  // namespace vantorel::codec
