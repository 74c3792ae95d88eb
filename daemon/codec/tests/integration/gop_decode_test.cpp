// Closed groups encoded here and cut with slice_ivf, decoded by the dav1d program: each slice
// decodes to the frame it was cut for, and the group decoder gives the program's pictures. Stills are rendered by
// ImageMagick as a document scrolled in stops; frame hashes are checked with b3sum.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "vantorel/codec/decoder.hpp"
#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/y4m.hpp"

namespace vantorel::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::run_program;
namespace fs = std::filesystem;
using test_support::read_file_bytes;
using test_support::write_file;

// Odd on purpose: the encoder gets the still cropped to 642x360.
constexpr int kStillWidth = 643;
constexpr int kStillHeight = 361;
constexpr std::uint32_t kFrameWidth = 642;
constexpr std::uint32_t kFrameHeight = 360;
// Scroll positions of the document, with repeated stops as a reader pauses.
constexpr int kScrollOffsets[] = {0, 0, 48, 48, 96, 144, 144, 192};
constexpr std::size_t kGopLength = std::size(kScrollOffsets);

using test_support::luma_psnr;
using test_support::parse_y4m;
using test_support::Y4m;

class GopDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        std::string text;
        for (int line = 1; line <= 60; ++line) {
            text += "Line " + std::to_string(line) +
                    ": cold stills become closed groups of pictures; every frame stays addressable.\n";
        }
        const fs::path page = dir_->path() / "page.png";
        ASSERT_EQ(run_program({"convert", "-size", "643x1000", "xc:white", "-fill", "black", "-font", "DejaVu-Sans",
                               "-pointsize", "14", "-annotate", "+12+20", text, page.string()})
                      .exit_code,
                  0);
        for (std::size_t i = 0; i < kGopLength; ++i) {
            const fs::path jpeg = dir_->path() / ("still" + std::to_string(i) + ".jpg");
            const std::string crop = std::to_string(kStillWidth) + "x" + std::to_string(kStillHeight) + "+0+" +
                                     std::to_string(kScrollOffsets[i]);
            ASSERT_EQ(run_program({"convert", page.string(), "-crop", crop, "+repage", "-quality", "95", jpeg.string()})
                          .exit_code,
                      0);
            auto image = jpeg_to_i420(read_file_bytes(jpeg));
            ASSERT_TRUE(image.has_value()) << image.error().text();
            stills_->push_back(std::move(*image));
        }
        std::vector<GopFrameInput> inputs;
        for (const I420Image& still : *stills_) {
            inputs.push_back({.moment_id = "m",
                              .captured_at_ms = 0,
                              .width = still.width,
                              .height = still.height,
                              .i420 = still.data.span()});
        }
        Av1GopEncoder encoder;
        encoder.quantizer = 100;
        encoder.tiles = 4;
        encoder.speed = 8;
        auto gop = encoder.encode_closed_gop(inputs);
        ASSERT_TRUE(gop.has_value()) << gop.error().text();
        gop_ = new EncodedGop(std::move(*gop));
    }
    static void TearDownTestSuite() {
        delete gop_;
        delete stills_;
        delete dir_;
    }

    // Decodes a container with the dav1d program.
    static Y4m decode(std::span<const std::uint8_t> ivf, const std::string& name) {
        const fs::path in = dir_->path() / (name + ".ivf");
        const fs::path out = dir_->path() / (name + ".y4m");
        write_file(in, ivf);
        EXPECT_EQ(run_program({"dav1d", "-q", "-i", in.string(), "-o", out.string()}).exit_code, 0);
        return parse_y4m(read_file_bytes(out));
    }

    static std::span<const std::uint8_t> still_luma(std::size_t index) {
        return (*stills_)[index].data.span().first(std::size_t(kFrameWidth) * kFrameHeight);
    }

    static inline test_support::TempDir* dir_ = nullptr;
    static inline std::vector<I420Image>* stills_ = new std::vector<I420Image>();
    static inline EncodedGop* gop_ = nullptr;
};

// The floor: at quantizer 100 this page decodes at 38-39 dB of luma PSNR against the encoder's
// input (measured), while the neighbouring scroll stop, the wrong picture, scores about 10 dB.
// 30 dB keeps a wide margin on both sides, so the check fails only when a slice shows another
// frame or the stream is damaged, not when the encoder's rounding moves a little.
constexpr double kPsnrFloor = 30.0;

TEST_F(GopDecode, ExactSlicesDecodeToTheirOwnFrame) {
    ASSERT_NE(gop_, nullptr);
    for (const std::size_t index : {std::size_t{0}, std::size_t{3}, std::size_t{4}, kGopLength - 1}) {
        SCOPED_TRACE(index);
        const auto sliced = slice_ivf(gop_->ivf.span(), index);
        ASSERT_TRUE(sliced.has_value()) << sliced.error().text();
        const Y4m decoded = decode(sliced->span(), "exact" + std::to_string(index));
        EXPECT_EQ(decoded.width, kFrameWidth);
        EXPECT_EQ(decoded.height, kFrameHeight);
        ASSERT_EQ(decoded.luma.size(), index + 1);
        const double own = luma_psnr(decoded.luma.back(), still_luma(index));
        EXPECT_GT(own, kPsnrFloor);
        if (index > 0 && kScrollOffsets[index] != kScrollOffsets[index - 1]) {
            EXPECT_LT(luma_psnr(decoded.luma.back(), still_luma(index - 1)), kPsnrFloor);
        }
    }
}

TEST_F(GopDecode, PosterSlicesDecodeToTheKeyFrameAlone) {
    ASSERT_NE(gop_, nullptr);
    for (const std::size_t index : {std::size_t{0}, kGopLength - 1}) {
        const auto poster = slice_ivf(gop_->ivf.span(), 0);
        ASSERT_TRUE(poster.has_value()) << poster.error().text();
        const Y4m decoded = decode(poster->span(), "poster" + std::to_string(index));
        EXPECT_EQ(decoded.width, kFrameWidth);
        EXPECT_EQ(decoded.height, kFrameHeight);
        ASSERT_EQ(decoded.luma.size(), 1u);
        EXPECT_GT(luma_psnr(decoded.luma.front(), still_luma(0)), kPsnrFloor);
    }
}

TEST_F(GopDecode, TheWholeGroupDecodesAndFrameHashesMatchB3sum) {
    ASSERT_NE(gop_, nullptr);
    EXPECT_EQ(decode(gop_->ivf.span(), "whole").luma.size(), kGopLength);
    for (const EncodedGopFrame& frame : gop_->frames) {
        const fs::path payload = dir_->path() / ("payload" + std::to_string(frame.frame_index));
        write_file(payload, gop_->ivf.span().subspan(frame.byte_offset + 12, frame.byte_length));
        const auto hashed = run_program({"b3sum", "--no-names", payload.string()});
        ASSERT_EQ(hashed.exit_code, 0);
        EXPECT_EQ(hashed.output.substr(0, 64), common::hex_encode(frame.content_hash));
    }
}

TEST_F(GopDecode, TheGroupDecoderGivesEachFrameAsTheProgramDecodesIt) {
    ASSERT_NE(gop_, nullptr);
    const Y4m program = decode(gop_->ivf.span(), "reference");
    auto decoder = Av1GopDecoder::open(gop_->ivf.span());
    ASSERT_TRUE(decoder.has_value()) << decoder.error().text();
    ASSERT_EQ(decoder->frame_count(), kGopLength);
    for (std::size_t i = 0; i < kGopLength; ++i) {
        SCOPED_TRACE(i);
        auto picture = decoder->next();
        ASSERT_TRUE(picture.has_value()) << picture.error().text();
        ASSERT_EQ(std::pair(picture->width, picture->height), std::pair(kFrameWidth, kFrameHeight));
        ASSERT_EQ(picture->data.size(), std::size_t(kFrameWidth) * kFrameHeight * 3 / 2);
        const auto luma = picture->data.span().first(std::size_t(kFrameWidth) * kFrameHeight);
        EXPECT_TRUE(std::ranges::equal(luma, program.luma[i]));
    }
    EXPECT_FALSE(decoder->next().has_value());

    // A container cut inside its second frame, or not a container at all, is refused whole.
    const auto cut = gop_->ivf.span().first(gop_->frames[1].byte_offset + 20);
    EXPECT_FALSE(Av1GopDecoder::open(cut).has_value());
    const Bytes not_ivf(64, 0x5a);
    EXPECT_FALSE(Av1GopDecoder::open(not_ivf).has_value());
}

}  // namespace
}  // namespace vantorel::codec
