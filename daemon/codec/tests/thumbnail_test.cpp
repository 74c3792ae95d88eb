#include "vantorel/codec/thumbnail.hpp"

#include <gtest/gtest.h>

#include "vantorel/test_support/jpeg_fixture.hpp"

namespace vantorel::codec {
namespace {

using test_support::make_jpeg;
using test_support::Rgb;
using test_support::solid_jpeg;

struct Decoded {
    int width = 0, height = 0, subsampling = -1;
    std::vector<std::uint8_t> rgb;
};

Decoded decode(std::span<const std::uint8_t> jpeg) {
    Decoded out;
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), &tjDestroy);
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &out.width, &out.height, &out.subsampling,
                            &colourspace) != 0) {
        ADD_FAILURE() << tjGetErrorStr2(decoder.get());
        return out;
    }
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    if (tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) !=
        0) {
        ADD_FAILURE() << tjGetErrorStr2(decoder.get());
    }
    return out;
}

TEST(StillThumbnail, ScalesTheLongerSideDownToTheEdgeAndNeverUp) {
    const struct {
        int width, height;
        std::uint32_t edge;
        int expected_width, expected_height;
    } cases[] = {
        {2880, 1800, 360, 360, 225}, {1920, 1080, 360, 360, 203}, {1800, 2880, 360, 225, 360},
        {300, 200, 360, 300, 200},   {10000, 10, 360, 360, 1},    {360, 100, 360, 360, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.edge);
        const auto thumbnail = still_thumbnail(solid_jpeg(c.width, c.height, {200, 100, 50}), c.edge);
        ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error().text();
        const Decoded d = decode(thumbnail->span());
        EXPECT_EQ(d.width, c.expected_width);
        EXPECT_EQ(d.height, c.expected_height);
        EXPECT_EQ(d.subsampling, TJSAMP_420);
    }
}

// A one-pixel checkerboard halved: every target pixel is the mean of two black and two white
// pixels, where picking one source pixel per box would give pure black or pure white.
TEST(StillThumbnail, AveragesEveryBox) {
    const auto checkerboard = make_jpeg(720, 720, [](int x, int y) {
        return (x + y) % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    });
    const auto thumbnail = still_thumbnail(checkerboard, 360);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error().text();
    const Decoded d = decode(thumbnail->span());
    ASSERT_EQ(d.width, 360);
    ASSERT_EQ(d.height, 360);
    for (const std::uint8_t value : d.rgb) ASSERT_NEAR(value, 127, 6);
}

TEST(StillThumbnail, KeepsTheColoursOfAStillThatAlreadyFits) {
    const auto thumbnail = still_thumbnail(solid_jpeg(300, 200, {200, 100, 50}), 360);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error().text();
    const Decoded d = decode(thumbnail->span());
    for (std::size_t i = 0; i < d.rgb.size(); i += 3) {
        ASSERT_NEAR(d.rgb[i], 200, 3);
        ASSERT_NEAR(d.rgb[i + 1], 100, 3);
        ASSERT_NEAR(d.rgb[i + 2], 50, 3);
    }
}

TEST(StillThumbnail, FailsOnAZeroEdgeBeforeReadingAndOnBrokenInput) {
    const std::vector<std::uint8_t> not_jpeg = {'n', 'o', 't'};
    const auto zero = still_thumbnail(not_jpeg, 0);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().text(), "invalid I420 dimensions 0x0 (need even, >= 16)");

    const auto broken = still_thumbnail(not_jpeg, 360);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().is<CodecError::Jpeg>());
    EXPECT_TRUE(broken.error().text().starts_with("jpeg: ")) << broken.error().text();
}

}  // namespace
}  // namespace vantorel::codec
