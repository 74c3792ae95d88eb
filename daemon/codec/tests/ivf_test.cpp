#include "vantorel/codec/ivf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes to_vector(const common::SecureBuffer& buffer) {
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

Bytes mux(const std::vector<Bytes>& payloads, std::uint32_t width = 1920, std::uint32_t height = 1080) {
    std::vector<std::span<const std::uint8_t>> views(payloads.begin(), payloads.end());
    auto out = mux_ivf(width, height, 1, 1, views);
    EXPECT_TRUE(out.has_value());
    return out ? to_vector(*out) : Bytes{};
}

std::vector<Bytes> numbered_payloads(std::size_t count) {
    std::vector<Bytes> payloads;
    for (std::size_t i = 0; i < count; ++i) payloads.push_back(Bytes(i % 7 + 1, std::uint8_t(i)));
    return payloads;
}

TEST(Ivf, MuxWritesTheLittleEndianLayout) {
    const std::vector<std::span<const std::uint8_t>> no_views;
    const Bytes payload_a = {0xaa, 0xbb, 0xcc};
    const Bytes payload_b = {};
    const std::vector<std::span<const std::uint8_t>> views = {payload_a, payload_b};
    const auto out = mux_ivf(0x0102, 0x0304, 7, 9, views);
    ASSERT_TRUE(out.has_value());
    const Bytes expected = {
        'D', 'K', 'I', 'F', 0, 0, 32, 0, 'A', 'V', '0', '1', 0x02, 0x01, 0x04, 0x03,  // magic .. height
        9,   0,   0,   0,   7, 0, 0,  0, 2,   0,   0,   0,   0,    0,    0,    0,     // den, num, count, reserved
        3,   0,   0,   0,   0, 0, 0,  0, 0,   0,   0,   0,   0xaa, 0xbb, 0xcc,        // frame 0
        0,   0,   0,   0,   1, 0, 0,  0, 0,   0,   0,   0,                            // frame 1, empty
    };
    EXPECT_EQ(to_vector(*out), expected);

    const auto empty = mux_ivf(16, 16, 1, 1, no_views);
    ASSERT_TRUE(empty.has_value());
    ASSERT_EQ(empty->size(), 32u);
    EXPECT_EQ((*empty)[24], 0);

    for (const auto& [w, h] : {std::pair{65536u, 16u}, std::pair{16u, 65536u}}) {
        const auto overflow = mux_ivf(w, h, 1, 1, views);
        ASSERT_FALSE(overflow.has_value());
        EXPECT_EQ(overflow.error().text(), "width/height do not fit in IVF u16");
    }
}

TEST(Ivf, ParseReadsWhatMuxWrote) {
    const auto payloads = numbered_payloads(5);
    const Bytes bytes = mux(payloads, 640, 480);
    const auto ivf = parse_ivf(bytes);
    ASSERT_TRUE(ivf.has_value()) << ivf.error().text();
    EXPECT_EQ(ivf->width, 640);
    EXPECT_EQ(ivf->height, 480);
    EXPECT_EQ(ivf->frame_count, 5u);
    EXPECT_EQ(ivf->timebase_den, 1u);
    EXPECT_EQ(ivf->timebase_num, 1u);
    ASSERT_EQ(ivf->frames.size(), 5u);
    std::uint32_t offset = 32;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(ivf->frames[i].offset, offset);
        EXPECT_EQ(ivf->frames[i].pts, i);
        EXPECT_EQ(to_vector(ivf->frames[i].data), payloads[i]);
        offset += 12 + std::uint32_t(payloads[i].size());
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST(Ivf, ParseIgnoresVersionAndHeaderLengthFields) {
    Bytes bytes = mux({{1, 2, 3}});
    bytes[4] = 7;   // version
    bytes[6] = 64;  // header length
    const auto ivf = parse_ivf(bytes);
    ASSERT_TRUE(ivf.has_value()) << ivf.error().text();
    ASSERT_EQ(ivf->frames.size(), 1u);
    EXPECT_EQ(to_vector(ivf->frames[0].data), (Bytes{1, 2, 3}));
}

TEST(Ivf, ParseErrors) {
    const Bytes good = mux({{1, 2, 3}, {4, 5, 6, 7}});
    const auto with = [&](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {"31 bytes", Bytes(good.begin(), good.begin() + 31), "buffer too small for IVF header"},
        {"bad magic", with([](Bytes& b) { b[0] = 'X'; }), "IVF magic is not DKIF"},
        {"vp8", with([](Bytes& b) { std::copy_n("VP80", 4, b.begin() + 8); }),
         R"(IVF fourcc is "VP80", expected AV01)"},
        {"hostile fourcc", with([](Bytes& b) { std::copy_n("A\n\xff\"", 4, b.begin() + 8); }),
         "IVF fourcc is \"A\\n\xEF\xBF\xBD\\\"\", expected AV01"},
        {"control byte", with([](Bytes& b) { b[9] = 0x1b; }), R"(IVF fourcc is "A\u{1b}01", expected AV01)"},
        {"5 bytes after header", with([](Bytes& b) { b.resize(37); }), "IVF frame 0 is truncated"},
        {"second payload short", with([](Bytes& b) { b.pop_back(); }), "IVF frame 1 is truncated"},
        {"size past the end", with([](Bytes& b) { b[32 + 15 + 3] = 0x80; }), "IVF frame 1 is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ivf = parse_ivf(c.bytes);
        ASSERT_FALSE(ivf.has_value());
        EXPECT_EQ(ivf.error().text(), c.text);
    }
}

TEST(Ivf, SliceKeepsTheFramesUpToTheIndex) {
    const auto payloads = numbered_payloads(30);
    const Bytes bytes = mux(payloads);
    for (const auto& [index, kept] : {std::pair{0u, 1u}, {1u, 2u}, {14u, 15u}, {29u, 30u}, {1000u, 30u}}) {
        SCOPED_TRACE(index);
        const auto sliced = slice_ivf(bytes, index);
        ASSERT_TRUE(sliced.has_value()) << sliced.error().text();
        const std::vector<Bytes> expected(payloads.begin(), payloads.begin() + kept);
        EXPECT_EQ(to_vector(*sliced), mux(expected));
    }

    const auto no_frames = slice_ivf(mux({}), 0);
    ASSERT_FALSE(no_frames.has_value());
    EXPECT_EQ(no_frames.error().text(), "IVF frame 0 is truncated");

    const auto broken = slice_ivf(Bytes(bytes.begin(), bytes.begin() + 10), 0);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().text(), "buffer too small for IVF header");

    // The whole stream is checked, not only the frames kept.
    const auto cut_tail = slice_ivf(Bytes(bytes.begin(), bytes.end() - 1), 0);
    ASSERT_FALSE(cut_tail.has_value());
    EXPECT_EQ(cut_tail.error().text(), "IVF frame 29 is truncated");
}

TEST(Ivf, APlannedSliceWritesTheSameContainerInPiecesOfAnySize) {
    const auto payloads = numbered_payloads(30);
    const Bytes bytes = mux(payloads);
    const IvfReader read = [&](std::size_t offset, std::span<std::uint8_t> out) {
        ASSERT_LE(offset + out.size(), bytes.size());
        std::copy_n(bytes.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    };
    for (const std::size_t index : {0u, 14u, 29u}) {
        const auto slice = IvfSlice::plan(bytes.size(), read, index);
        ASSERT_TRUE(slice.has_value()) << slice.error().text();
        const Bytes expected = mux(std::vector<Bytes>(payloads.begin(), payloads.begin() + std::ptrdiff_t(index) + 1));
        ASSERT_EQ(slice->size(), expected.size());
        // Pieces that end inside the header, inside a record header and inside a payload.
        for (const std::size_t piece : {1u, 5u, 13u, 4096u}) {
            SCOPED_TRACE(std::to_string(index) + " in pieces of " + std::to_string(piece));
            Bytes written;
            for (std::size_t position = 0; position < slice->size(); position += piece) {
                Bytes part(std::min(piece, slice->size() - position));
                slice->write(position, part, read);
                written.insert(written.end(), part.begin(), part.end());
            }
            EXPECT_EQ(written, expected);
        }
    }
}

}  // namespace
}  // namespace vantorel::codec
