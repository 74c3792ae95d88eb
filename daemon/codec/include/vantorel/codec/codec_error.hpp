// The codec's two errors: IvfError for the container functions, CodecError for encoding and
// decoding and JPEG work (it wraps an IvfError unchanged). Their display texts are fixed; callers log them
// with their own prefix. Plain value types, safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel::codec {

class IvfError {
public:
    struct TruncatedHeader {};
    struct BadMagic {};
    struct BadFourcc {
        std::array<std::uint8_t, 4> found;
    };
    struct TruncatedFrame {
        std::uint64_t index;
    };
    struct DimensionOverflow {};
    using Detail = std::variant<TruncatedHeader, BadMagic, BadFourcc, TruncatedFrame, DimensionOverflow>;

    template <typename Variant>
    requires std::is_constructible_v<Detail, Variant> IvfError(Variant detail)
        : detail_(std::move(detail)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Detail& detail() const noexcept { return detail_; }
    template <typename Variant>
    [[nodiscard]] bool is() const noexcept {
        return std::holds_alternative<Variant>(detail_);
    }
    [[nodiscard]] std::string text() const;

    friend bool operator==(const IvfError& a, const IvfError& b) noexcept { return a.text() == b.text(); }

private:
    Detail detail_;
};

class CodecError {
public:
    struct EmptyGop {};
    struct GopTooLong {
        std::uint64_t frame_count;
    };
    struct InvalidDimensions {
        std::uint32_t width;
        std::uint32_t height;
    };
    struct MismatchedDimensions {
        std::uint64_t index;
        std::uint32_t expected_width;
        std::uint32_t expected_height;
        std::uint32_t width;
        std::uint32_t height;
    };
    struct InvalidI420 {
        std::uint64_t index;
        std::uint64_t expected;
        std::uint64_t actual;
    };
    struct Encode {
        std::string message;
    };
    struct Jpeg {
        std::string message;
    };
    struct Decode {
        std::string message;
    };
    using Detail = std::variant<EmptyGop, GopTooLong, InvalidDimensions, MismatchedDimensions, InvalidI420, Encode,
                                Jpeg, Decode, IvfError>;

    template <typename Variant>
    requires std::is_constructible_v<Detail, Variant> CodecError(Variant detail)
        : detail_(std::move(detail)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Detail& detail() const noexcept { return detail_; }
    template <typename Variant>
    [[nodiscard]] bool is() const noexcept {
        return std::holds_alternative<Variant>(detail_);
    }
    [[nodiscard]] std::string text() const;

private:
    Detail detail_;
};

template <typename T>
using CodecResult = std::expected<T, CodecError>;
template <typename T>
using IvfResult = std::expected<T, IvfError>;

}  // namespace vantorel::codec
