#include <gtest/gtest.h>

#include "vantorel/timeline/av1_stream.hpp"

namespace vantorel::timeline::av1_stream {
namespace {

Bytes ivf_header(std::uint16_t width, std::uint16_t height) {
    Bytes out = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'A', 'V', '0', '1'};
    out.push_back(std::uint8_t(width));
    out.push_back(std::uint8_t(width >> 8));
    out.push_back(std::uint8_t(height));
    out.push_back(std::uint8_t(height >> 8));
    out.resize(32, 0);
    return out;
}

void append_frame(Bytes& ivf, const Bytes& frame, std::uint32_t claimed) {
    for (int i = 0; i < 4; ++i) ivf.push_back(std::uint8_t(claimed >> (8 * i)));
    ivf.resize(ivf.size() + 8, 0);
    ivf.insert(ivf.end(), frame.begin(), frame.end());
}

// Header bytes: type << 3, has-size bit 0x02, extension bit 0x04.
constexpr std::uint8_t td = (2 << 3) | 0x02;
constexpr std::uint8_t seq = (1 << 3) | 0x02;
constexpr std::uint8_t frame_unit = (6 << 3) | 0x02;

TEST(Av1StreamTest, ContainerParsingRejectsDamageWholeAndIgnoresShortTails) {
    Bytes good = ivf_header(640, 360);
    append_frame(good, {1, 2, 3}, 3);
    append_frame(good, {4}, 1);
    const auto parsed = parseIVF(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->width, 640);
    EXPECT_EQ(parsed->height, 360);
    ASSERT_EQ(parsed->frames.size(), 2u);
    EXPECT_EQ(Bytes(parsed->frames[0].begin(), parsed->frames[0].end()), (Bytes{1, 2, 3}));

    Bytes tail = good;
    tail.insert(tail.end(), {9, 9, 9, 9, 9});
    ASSERT_TRUE(parseIVF(tail));
    EXPECT_EQ(parseIVF(tail)->frames.size(), 2u);

    Bytes past_end = ivf_header(640, 360);
    append_frame(past_end, {1, 2, 3}, 3);
    append_frame(past_end, {1, 2}, 3);
    EXPECT_FALSE(parseIVF(past_end));
    Bytes huge = ivf_header(640, 360);
    append_frame(huge, {1}, 0xFFFFFFFF);
    EXPECT_FALSE(parseIVF(huge));

    EXPECT_FALSE(parseIVF(Bytes(good.begin(), good.begin() + 31)));
    Bytes wrong = good;
    wrong[0] = 'X';
    EXPECT_FALSE(parseIVF(wrong));
    for (std::size_t extra = 0; extra < 12; ++extra) {
        Bytes header_only = ivf_header(640, 360);
        header_only.resize(32 + extra, 7);
        ASSERT_TRUE(parseIVF(header_only));
        EXPECT_TRUE(parseIVF(header_only)->frames.empty());
    }
}

TEST(Av1StreamTest, UnitWalksStopAtTheFirstBadUnit) {
    const struct {
        const char* what;
        Bytes frame;
        std::vector<std::uint8_t> types;
    } cases[] = {
        {"empty", {}, {}},
        {"delimiter, header and frame", {td, 0, seq, 2, 0x2A, 0x01, frame_unit, 1, 0xEE}, {2, 1, 6}},
        {"no size field takes the rest", {std::uint8_t(6 << 3), 1, 2, 3}, {6}},
        {"extension byte", {std::uint8_t(seq | 0x04), 0x00, 1, 0x2A}, {1}},
        {"extension byte missing", {std::uint8_t(seq | 0x04)}, {}},
        {"size runs past the end", {td, 0, seq, 5, 1, 2}, {2}},
        {"size field missing", {td, 0, seq}, {2}},
        {"size announces a byte that never comes", {seq, 0x80}, {}},
        {"five-byte size with the top bit set", {td, 0, seq, 0x80, 0x80, 0x80, 0x80, 0x80, 0}, {2}},
        {"five-byte size ending well", {seq, 0x81, 0x80, 0x80, 0x80, 0x00, 0xAB}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> types;
        for (const ParsedOBU& unit : parseOBUs(c.frame)) types.push_back(unit.type);
        EXPECT_EQ(types, c.types);
    }
    const Bytes frame{td, 0, seq, 2, 0x2A, 0x01};
    const auto units = parseOBUs(frame);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(Bytes(units[1].raw.begin(), units[1].raw.end()), (Bytes{seq, 2, 0x2A, 0x01}));
    EXPECT_EQ(Bytes(units[1].payload.begin(), units[1].payload.end()), (Bytes{0x2A, 0x01}));
}

TEST(Av1StreamTest, DelimitersAreDroppedUnlessNothingElseIsLeft) {
    EXPECT_EQ(stripTemporalDelimiters(Bytes{td, 0, seq, 1, 0x2A, frame_unit, 1, 7}),
              (Bytes{seq, 1, 0x2A, frame_unit, 1, 7}));
    EXPECT_EQ(stripTemporalDelimiters(Bytes{td, 0, td, 0}), (Bytes{td, 0, td, 0}));
    EXPECT_EQ(stripTemporalDelimiters(Bytes{0xFF}), (Bytes{0xFF}));
    // Bytes after a stop are not passed on.
    EXPECT_EQ(stripTemporalDelimiters(Bytes{td, 0, frame_unit, 1, 7, seq, 9}), (Bytes{frame_unit, 1, 7}));
}

TEST(Av1StreamTest, TheConfigurationRecordCarriesTheProfileAndTheWholeHeader) {
    EXPECT_EQ(makeAv1C(Bytes{td, 0, seq, 2, 0x2A, 0x01, frame_unit, 1, 0}),
              (Bytes{0x81, 0x20, 0x0C, 0x00, seq, 2, 0x2A, 0x01}));
    EXPECT_FALSE(makeAv1C(Bytes{td, 0, frame_unit, 1, 0}));
    EXPECT_FALSE(makeAv1C(Bytes{seq, 0}));
}

}  // namespace
}  // namespace vantorel::timeline::av1_stream
