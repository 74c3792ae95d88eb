// The still decoders against independent decoders: AV1 slices cut the way the daemon serves them
// (exact: key frame up to the index; poster: the key frame alone) decode to the same luma as the
// dav1d program; JPEG stills to the luma of djpeg's output. Damaged payloads give no picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/y4m.hpp"
#include "vantorel/timeline/av1_stream.hpp"
#include "vantorel/timeline/recall_av1_decoder.hpp"
#include "vantorel/timeline/recall_frame_decoder.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline {
namespace {

namespace fs = std::filesystem;
using test_support::read_file_bytes;
using test_support::write_file;
using Bytes = std::vector<std::uint8_t>;
using test_support::run_program;

constexpr int gop_length = 30;

// A closed group at the packer's settings of a scene whose bar moves a little every frame.
Bytes encode_gop(std::uint32_t width, std::uint32_t height, int frames) {
    std::vector<common::SecureBuffer> stills;
    std::vector<codec::GopFrameInput> inputs;
    for (int i = 0; i < frames; ++i) {
        common::SecureBuffer image(width * height * 3 / 2);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool bar = x >= std::uint32_t(8 * i) % width && x < std::uint32_t(8 * i) % width + 24;
                image[y * width + x] = bar ? 235 : std::uint8_t(16 + (x + 2 * y) % 200);
            }
        }
        std::fill(image.data() + width * height, image.data() + image.size(), 128);
        stills.push_back(std::move(image));
    }
    for (const auto& still : stills) {
        inputs.push_back(
            {.moment_id = "m", .captured_at_ms = 0, .width = width, .height = height, .i420 = still.span()});
    }
    codec::Av1GopEncoder encoder;
    auto gop = encoder.encode_closed_gop(inputs);
    EXPECT_TRUE(gop.has_value());
    return gop ? Bytes(gop->ivf.span().begin(), gop->ivf.span().end()) : Bytes();
}

Bytes slice(const Bytes& gop, std::size_t index) {
    auto cut = codec::slice_ivf(gop, index);
    EXPECT_TRUE(cut.has_value());
    return cut ? Bytes(cut->span().begin(), cut->span().end()) : Bytes();
}

class StillDecoders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        gop_ = new Bytes(encode_gop(320, 192, gop_length));
        other_ = new Bytes(encode_gop(256, 144, 2));
    }
    static void TearDownTestSuite() {
        delete gop_;
        delete other_;
        delete dir_;
    }

    // The last picture of a slice as the dav1d program decodes it.
    static std::vector<std::uint8_t> dav1d_last_luma(const Bytes& ivf, const std::string& name) {
        const fs::path in = dir_->path() / (name + ".ivf");
        const fs::path out = dir_->path() / (name + ".y4m");
        write_file(in, ivf);
        EXPECT_EQ(run_program({"dav1d", "-q", "-i", in.string(), "-o", out.string()}).exit_code, 0);
        const auto decoded = test_support::parse_y4m(read_file_bytes(out));
        return decoded.luma.empty() ? std::vector<std::uint8_t>() : decoded.luma.back();
    }

    static std::vector<std::uint8_t> luma(const PixelPicture& picture) {
        return {picture.y(), picture.y() + std::size_t(picture.width) * picture.height};
    }

    static inline test_support::TempDir* dir_ = nullptr;
    static inline Bytes* gop_ = nullptr;
    static inline Bytes* other_ = nullptr;
};

TEST_F(StillDecoders, EveryExactAndPosterSliceMatchesDav1d) {
    RecallAV1Decoder decoder;
    for (int index = 0; index < gop_length; ++index) {
        SCOPED_TRACE(index);
        const Bytes exact = slice(*gop_, std::size_t(index));
        const auto picture = decoder.decode(exact);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 192);
        EXPECT_FALSE(picture->fullRange);
        EXPECT_EQ(luma(*picture), dav1d_last_luma(exact, "exact" + std::to_string(index)));
    }
    const Bytes poster = slice(*gop_, 0);
    const auto key = decoder.decode(poster);
    ASSERT_TRUE(key);
    EXPECT_EQ(luma(*key), dav1d_last_luma(poster, "poster"));
    // One decoder for the whole group: same size, same sequence header.
    EXPECT_EQ(decoder.sessionCreationCount(), 1);
    ASSERT_TRUE(decoder.decode(*other_));
    EXPECT_EQ(decoder.sessionCreationCount(), 2);
    ASSERT_TRUE(decoder.decode(poster));
    EXPECT_EQ(decoder.sessionCreationCount(), 3);
}

// Rewrites one frame of a container, keeping its record header consistent.
Bytes with_frame(const Bytes& ivf, std::size_t index, const Bytes& replacement) {
    const auto parsed = av1_stream::parseIVF(ivf);
    Bytes out(ivf.begin(), ivf.begin() + 32);
    for (std::size_t i = 0; i < parsed->frames.size(); ++i) {
        const Bytes frame = i == index ? replacement : Bytes(parsed->frames[i].begin(), parsed->frames[i].end());
        for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(frame.size() >> (8 * b)));
        out.resize(out.size() + 8, 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST_F(StillDecoders, DamagedSegmentsGiveNoPictureOrTheLastGoodOne) {
    RecallAV1Decoder decoder;
    const Bytes three = slice(*gop_, 2);
    const auto frames = av1_stream::parseIVF(three)->frames;
    const auto second = decoder.decode(slice(*gop_, 1));
    ASSERT_TRUE(second);
    const auto third = decoder.decode(three);
    ASSERT_TRUE(third);

    Bytes zero_width = three;
    zero_width[12] = zero_width[13] = 0;
    Bytes zero_height = three;
    zero_height[14] = zero_height[15] = 0;
    Bytes truncated(three.begin(), three.end() - 7);
    Bytes trailing = three;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    const Bytes delimiters_only = with_frame(three, 0, {0x12, 0x00, 0x12, 0x00});
    const Bytes no_header_first = with_frame(three, 0, Bytes(frames[1].begin(), frames[1].end()));
    // The other stream's key frame, with its own sequence header, in the middle of this slice.
    const Bytes other_key(av1_stream::parseIVF(*other_)->frames[0].begin(),
                          av1_stream::parseIVF(*other_)->frames[0].end());
    const Bytes header_changes = with_frame(three, 2, other_key);
    Bytes garbage_last = three;
    std::fill(garbage_last.end() - 40, garbage_last.end(), 0x5A);

    EXPECT_FALSE(decoder.decode(Bytes(three.begin(), three.begin() + 31)));
    EXPECT_FALSE(decoder.decode(Bytes{'D', 'K', 'I', 'F'}));
    EXPECT_FALSE(decoder.decode(Bytes(three.begin(), three.begin() + 32 + 11)));
    EXPECT_FALSE(decoder.decode(zero_width));
    EXPECT_FALSE(decoder.decode(zero_height));
    EXPECT_FALSE(decoder.decode(truncated));
    EXPECT_FALSE(decoder.decode(delimiters_only));
    const int sessions = decoder.sessionCreationCount();
    EXPECT_FALSE(decoder.decode(no_header_first));
    EXPECT_EQ(decoder.sessionCreationCount(), sessions);

    const auto with_tail = decoder.decode(trailing);
    ASSERT_TRUE(with_tail);
    EXPECT_EQ(luma(*with_tail), luma(*third));
    const auto changed = decoder.decode(header_changes);
    ASSERT_TRUE(changed);
    EXPECT_EQ(luma(*changed), luma(*second));
    const auto damaged = decoder.decode(garbage_last);
    if (damaged) {
        EXPECT_EQ(damaged->width, 320);
    }
    // The decoder is still sound afterwards.
    const auto again = decoder.decode(three);
    ASSERT_TRUE(again);
    EXPECT_EQ(luma(*again), luma(*third));
}

TEST_F(StillDecoders, RandomDamageNeverCrashesOrHangs) {
    RecallAV1Decoder decoder;
    const Bytes base = slice(*gop_, 5);
    std::mt19937 random(7);
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = base;
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) damaged[32 + random() % (damaged.size() - 32)] = std::uint8_t(random());
        if (round % 3 == 0) damaged.resize(32 + random() % (damaged.size() - 32));
        if (auto picture = decoder.decode(damaged)) {
            EXPECT_EQ(picture->width, 320);
            EXPECT_EQ(picture->height, 192);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
    EXPECT_TRUE(decoder.decode(base));
}

double max_luma_error(const PixelPicture& picture, const Bytes& ppm_rgb) {
    double worst = 0;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const double r = ppm_rgb[std::size_t(i) * 3];
        const double g = ppm_rgb[std::size_t(i) * 3 + 1];
        const double b = ppm_rgb[std::size_t(i) * 3 + 2];
        worst = std::max(worst, std::abs(0.299 * r + 0.587 * g + 0.114 * b - double(picture.y()[i])));
    }
    return worst;
}

TEST_F(StillDecoders, JpegStillsMatchDjpegAndOtherImagesFallBack) {
    RecallFrameDecoder decoder;
    const auto colour = [](int x, int y) {
        return test_support::Rgb{std::uint8_t(x * 2), std::uint8_t(y * 3), std::uint8_t(255 - x)};
    };
    for (const int subsampling : {TJSAMP_420, TJSAMP_444}) {
        SCOPED_TRACE(subsampling);
        const Bytes jpeg = test_support::make_jpeg(121, 67, colour, 90, subsampling);
        const auto frame = decoder.decode(jpeg);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->pixelBuffer());
        EXPECT_FALSE(frame->fallbackImage());
        const PixelPicture& picture = *frame->pixelBuffer();
        EXPECT_EQ(frame->pixelSize(), std::pair(121, 67));
        EXPECT_TRUE(picture.fullRange);
        const fs::path in = dir_->path() / "still.jpg";
        write_file(in, jpeg);
        const auto djpeg = run_program({"djpeg", "-pnm", in.string()});
        ASSERT_EQ(djpeg.exit_code, 0);
        const std::string& ppm = djpeg.output;
        ASSERT_TRUE(ppm.starts_with("P6\n121 67\n255\n"));
        const Bytes rgb(ppm.begin() + 14, ppm.end());
        ASSERT_EQ(rgb.size(), 121u * 67 * 3);
        EXPECT_LE(max_luma_error(picture, rgb), 2.0);
    }

    QImage png(40, 30, QImage::Format_ARGB32);
    png.fill(QColor(10, 200, 30));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(png.save(&buffer, "PNG"));
    const auto pngFrame =
        decoder.decode({reinterpret_cast<const std::uint8_t*>(encoded.data()), std::size_t(encoded.size())});
    ASSERT_TRUE(pngFrame);
    EXPECT_FALSE(pngFrame->pixelBuffer());
    ASSERT_TRUE(pngFrame->fallbackImage());
    EXPECT_EQ(pngFrame->cost(), 40 * 30 * 4);
    const std::uint8_t* pixel = pngFrame->fallbackImage()->data.data();
    EXPECT_EQ((Bytes{pixel[0], pixel[1], pixel[2], pixel[3]}), (Bytes{30, 200, 10, 255}));

    EXPECT_FALSE(decoder.decode({}));
    EXPECT_FALSE(decoder.decode(Bytes{0xFF, 0xD8, 0xFF}));
    EXPECT_TRUE(RecallFrameDecoder::isJPEG(Bytes{0xFF, 0xD8, 0xFF}));
    // A broken IVF never reaches another decoder.
    Bytes broken_ivf = {'D', 'K', 'I', 'F'};
    broken_ivf.insert(broken_ivf.end(), encoded.begin(), encoded.end());
    EXPECT_FALSE(decoder.decode(broken_ivf));
    const auto av1 = decoder.decode(slice(*gop_, 3));
    ASSERT_TRUE(av1);
    EXPECT_EQ(av1->cost(), 320 * 192 * 3 / 2);
}

// Every pixel of a still, each plane and the last row and column included, comes from its file,
// whichever way it is decoded: the decoders and the conversion for display write into pictures
// they do not clear first, and a 4:2:0 JPEG's luma, written in whole pairs of rows and columns,
// must not run into its chroma where the still's size is odd.
TEST(RecallDisplayFrameTest, EveryPixelOfAStillComesFromItsFileThroughEachDecoder) {
    RecallFrameDecoder decoder;
    const QColor colour(200, 60, 120);
    QImage png(41, 27, QImage::Format_ARGB32);
    png.fill(colour);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(png.save(&buffer, "PNG"));
    const auto flat = [&](int, int) {
        return test_support::Rgb{std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue())};
    };
    const struct {
        const char* name;
        Bytes file;
    } stills[] = {
        {"JPEG 4:2:0", test_support::make_jpeg(120, 66, flat, 90, TJSAMP_420)},
        {"JPEG 4:2:0 of odd width", test_support::make_jpeg(121, 66, flat, 90, TJSAMP_420)},
        {"JPEG 4:2:0 of odd height", test_support::make_jpeg(120, 67, flat, 90, TJSAMP_420)},
        {"JPEG 4:4:4", test_support::make_jpeg(121, 67, flat, 90, TJSAMP_444)},
        {"PNG", Bytes(encoded.begin(), encoded.end())},
    };
    for (const auto& still : stills) {
        SCOPED_TRACE(still.name);
        const auto frame = decoder.decode(still.file);
        ASSERT_TRUE(frame);
        const PixelPicture shown = toBgra(*frame);
        ASSERT_EQ(shown.data.size(), std::size_t(shown.width) * shown.height * 4);
        int wrong = 0;
        for (std::size_t at = 0; at < shown.data.size(); at += 4) {
            const std::uint8_t* pixel = shown.data.data() + at;
            const bool near = std::abs(pixel[0] - colour.blue()) <= 3 && std::abs(pixel[1] - colour.green()) <= 3 &&
                              std::abs(pixel[2] - colour.red()) <= 3 && pixel[3] == 255;
            wrong += near ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(RecallDisplayFrameTest, CostsAndWiping) {
    EXPECT_EQ(RecallDisplayFrame::withPixelBuffer(PixelPicture::i420(1920, 1080, false))->cost(), 3110400);
    EXPECT_EQ(RecallDisplayFrame::withFallbackImage(PixelPicture::bgra(100, 50))->cost(), 20000);
    auto frame = RecallDisplayFrame::withFallbackImage(PixelPicture::bgra(4, 4));
    std::fill(const_cast<std::uint8_t*>(frame->fallbackImage()->data.data()),
              const_cast<std::uint8_t*>(frame->fallbackImage()->data.data()) + 64, 0xAB);
    frame->wipe();
    const auto& data = frame->fallbackImage()->data;
    EXPECT_EQ(data.size(), 64u);
    EXPECT_TRUE(std::all_of(data.data(), data.data() + data.size(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace vantorel::timeline
