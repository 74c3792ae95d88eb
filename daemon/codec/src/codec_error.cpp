#include "vantorel/codec/codec_error.hpp"

#include <fmt/format.h>

#include <string_view>

#include "vantorel/codec/encoder.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::codec {

namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// The four bytes as lossy UTF-8 in double quotes, with quotes, backslashes and control
// characters escaped, so that a hostile header cannot put raw control bytes into a log line.
std::string quoted_fourcc(const std::array<std::uint8_t, 4>& found) {
    const std::string text = common::decode_utf8_lossy(std::span<const std::uint8_t>(found));
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                quoted += "\\\"";
                continue;
            case '\\':
                quoted += "\\\\";
                continue;
            case '\t':
                quoted += "\\t";
                continue;
            case '\r':
                quoted += "\\r";
                continue;
            case '\n':
                quoted += "\\n";
                continue;
            case '\0':
                quoted += "\\0";
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            quoted += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // U+0080..U+009F, the C1 controls.
            quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            quoted += text[i];
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace

std::string IvfError::text() const {
    return std::visit(
        Overloaded{
            [](const TruncatedHeader&) -> std::string { return "buffer too small for IVF header"; },
            [](const BadMagic&) -> std::string { return "IVF magic is not DKIF"; },
            [](const BadFourcc& e) { return fmt::format("IVF fourcc is {}, expected AV01", quoted_fourcc(e.found)); },
            [](const TruncatedFrame& e) { return fmt::format("IVF frame {} is truncated", e.index); },
            [](const DimensionOverflow&) -> std::string { return "width/height do not fit in IVF u16"; },
        },
        detail_);
}

std::string CodecError::text() const {
    return std::visit(
        Overloaded{
            [](const EmptyGop&) -> std::string { return "closed GOP needs at least one frame"; },
            [](const GopTooLong& e) { return fmt::format("GOP of {} frames exceeds u16 keyint", e.frame_count); },
            [](const InvalidDimensions& e) {
                return fmt::format("invalid I420 dimensions {}x{} (need even, >= 16)", e.width, e.height);
            },
            [](const MismatchedDimensions& e) {
                return fmt::format("frame {} is {}x{}, expected {}x{}", e.index, e.width, e.height, e.expected_width,
                                   e.expected_height);
            },
            [](const InvalidI420& e) {
                return fmt::format("frame {} I420 length {}, expected {}", e.index, e.actual, e.expected);
            },
            [](const Encode& e) { return fmt::format("{}: {}", kEncoderName, e.message); },
            [](const Jpeg& e) { return "jpeg: " + e.message; },
            [](const Decode& e) { return "dav1d: " + e.message; },
            [](const IvfError& e) { return e.text(); },
        },
        detail_);
}

}  // namespace vantorel::codec
