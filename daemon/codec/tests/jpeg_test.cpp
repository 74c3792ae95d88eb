#include "vantorel/codec/jpeg.hpp"

#include <gtest/gtest.h>

#include "vantorel/test_support/jpeg_fixture.hpp"

namespace vantorel::codec {
namespace {

using test_support::exact_jpeg;
using test_support::make_jpeg;
using test_support::Rgb;

struct Planes {
    std::span<const std::uint8_t> y, cb, cr;
};

Planes planes_of(const I420Image& image) {
    const std::size_t luma = std::size_t(image.width) * image.height;
    const std::size_t chroma = luma / 4;
    const auto all = image.data.span();
    return {all.subspan(0, luma), all.subspan(luma, chroma), all.subspan(luma + chroma, chroma)};
}

struct SolidCase {
    const char* name;
    Rgb colour;
    int y, cb, cr;
};

TEST(JpegToI420, SolidColoursGiveLimitedRangeBt601Values) {
    const SolidCase cases[] = {
        {"white", {255, 255, 255}, 235, 128, 128}, {"black", {0, 0, 0}, 16, 128, 128},
        {"red", {255, 0, 0}, 82, 90, 240},         {"green", {0, 255, 0}, 144, 54, 34},
        {"blue", {0, 0, 255}, 41, 240, 110},
    };
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = jpeg_to_i420(exact_jpeg(16, 16, [&](int, int) { return c.colour; }));
        ASSERT_TRUE(image.has_value()) << image.error().text();
        EXPECT_EQ(image->width, 16u);
        EXPECT_EQ(image->height, 16u);
        ASSERT_EQ(image->data.size(), 384u);
        const Planes p = planes_of(*image);
        for (const auto v : p.y) ASSERT_EQ(v, c.y);
        for (const auto v : p.cb) ASSERT_EQ(v, c.cb);
        for (const auto v : p.cr) ASSERT_EQ(v, c.cr);
    }
}

// Vertical bands 8 pixels wide, white and red in turn: a reader that steps through the source
// with the cropped width instead of the decoded one shifts every row by one more pixel.
TEST(JpegToI420, OddSizesDropTheLastColumnAndRowWithoutShiftingRows) {
    const auto band = [](int x, int) { return (x / 8) % 2 == 0 ? Rgb{255, 255, 255} : Rgb{255, 0, 0}; };
    const struct { int width, height; } sizes[] = {{33, 17}, {17, 33}, {41, 40}, {40, 41}};
    for (const auto size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const auto image = jpeg_to_i420(exact_jpeg(size.width, size.height, band));
        ASSERT_TRUE(image.has_value()) << image.error().text();
        const std::uint32_t w = std::uint32_t(size.width) & ~1u;
        const std::uint32_t h = std::uint32_t(size.height) & ~1u;
        ASSERT_EQ(image->width, w);
        ASSERT_EQ(image->height, h);
        ASSERT_EQ(image->data.size(), std::size_t(w) * h * 3 / 2);
        const Planes p = planes_of(*image);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                ASSERT_EQ(p.y[y * w + x], (x / 8) % 2 == 0 ? 235 : 82) << "at " << x << "," << y;
            }
        }
        for (std::uint32_t y = 0; y < h / 2; ++y) {
            for (std::uint32_t x = 0; x < w / 2; ++x) {
                ASSERT_EQ(p.cr[y * (w / 2) + x], ((2 * x) / 8) % 2 == 0 ? 128 : 240) << "at " << x << "," << y;
            }
        }
    }
}

// Only the top-left pixel of each 2x2 block is red: taken alone it gives red's chroma, where an
// average over the block would land near white's.
TEST(JpegToI420, ChromaComesFromTheTopLeftPixelOfEachBlock) {
    const auto image = jpeg_to_i420(exact_jpeg(32, 32, [](int x, int y) {
        return x % 2 == 0 && y % 2 == 0 ? Rgb{255, 0, 0} : Rgb{255, 255, 255};
    }));
    ASSERT_TRUE(image.has_value()) << image.error().text();
    const Planes p = planes_of(*image);
    // The picture is not flat, so the quality-100 fixture may come back a level or two off.
    for (const auto v : p.cb) ASSERT_NEAR(v, 90, 3);
    for (const auto v : p.cr) ASSERT_NEAR(v, 240, 3);
}

TEST(JpegToI420, FullHdPlusOneGivesFullHd) {
    const auto image = jpeg_to_i420(make_jpeg(1921, 1081, [](int, int) { return Rgb{}; }));
    ASSERT_TRUE(image.has_value()) << image.error().text();
    EXPECT_EQ(image->width, 1920u);
    EXPECT_EQ(image->height, 1080u);
    EXPECT_EQ(image->data.size(), 3110400u);
}

TEST(JpegToI420, RefusesStillsBelowSixteenPixelsAndBrokenInput) {
    const auto narrow = jpeg_to_i420(make_jpeg(15, 100, [](int, int) { return Rgb{}; }));
    ASSERT_FALSE(narrow.has_value());
    EXPECT_EQ(narrow.error().text(), "invalid I420 dimensions 15x100 (need even, >= 16)");

    const auto low = jpeg_to_i420(make_jpeg(100, 15, [](int, int) { return Rgb{}; }));
    ASSERT_FALSE(low.has_value());
    EXPECT_EQ(low.error().text(), "invalid I420 dimensions 100x15 (need even, >= 16)");

    const std::vector<std::uint8_t> not_jpeg = {'h', 'e', 'l', 'l', 'o'};
    std::vector<std::uint8_t> truncated = make_jpeg(64, 64, [](int x, int y) {
        return Rgb{std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(x ^ y)};
    });
    truncated.resize(truncated.size() / 2);
    for (const auto& input : {not_jpeg, truncated, std::vector<std::uint8_t>{}}) {
        const auto image = jpeg_to_i420(input);
        ASSERT_FALSE(image.has_value());
        EXPECT_TRUE(image.error().is<CodecError::Jpeg>()) << image.error().text();
        EXPECT_TRUE(image.error().text().starts_with("jpeg: ")) << image.error().text();
    }
}

}  // namespace
}  // namespace vantorel::codec
