#include "vantorel/protocol/ocr_region_reader.hpp"

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>
#include <optional>

#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {
namespace {

constexpr int kMaxDepth = 127;
constexpr std::array<std::string_view, 6> kRegionKeys{"text", "confidence", "x", "y", "width", "height"};

// IEEE narrowing with overflow to infinity; a plain cast is undefined beyond the float range.
float narrow_to_float(double value) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest float: from here on rounding gives infinity.
    constexpr double kOverflowFrom = kMax + 0x1p103;
    if (std::fabs(value) >= kOverflowFrom) {
        return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (std::fabs(value) > kMax) return std::signbit(value) ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

class RegionListReader {
public:
    explicit RegionListReader(std::string_view text) : text_(text) {}

    std::expected<std::vector<OcrRegion>, RegionListError> read() {
        std::vector<OcrRegion> regions;
        skip_white_space();
        if (!consume('[')) return fail("expected an array of regions");
        if (!enter()) return fail_depth();
        skip_white_space();
        if (!consume(']')) {
            while (true) {
                auto region = read_region();
                if (!region) return std::unexpected(std::move(region.error()));
                regions.push_back(std::move(*region));
                skip_white_space();
                if (consume(']')) break;
                if (!consume(',')) return fail("expected `,` or `]`");
            }
        }
        leave();
        skip_white_space();
        if (pos_ != text_.size()) return fail("trailing characters");
        return regions;
    }

private:
    using Fault = std::unexpected<RegionListError>;

    std::expected<OcrRegion, RegionListError> read_region() {
        skip_white_space();
        if (consume('{')) return read_region_object();
        if (consume('[')) return read_region_array();
        return fail("expected a region object or array");
    }

    std::expected<OcrRegion, RegionListError> read_region_object() {
        if (!enter()) return fail_depth();
        OcrRegion region;
        std::bitset<kRegionKeys.size()> seen;
        skip_white_space();
        if (!consume('}')) {
            while (true) {
                skip_white_space();
                auto key = read_string();
                if (!key) return std::unexpected(std::move(key.error()));
                skip_white_space();
                if (!consume(':')) return fail("expected `:`");
                skip_white_space();
                const auto slot = key_slot(*key);
                if (slot) {
                    if (seen.test(*slot)) return fail("duplicate field `" + *key + "`");
                    seen.set(*slot);
                    if (auto stored = read_field(region, *slot); !stored) return std::unexpected(std::move(stored.error()));
                } else if (auto skipped = skip_value(); !skipped) {
                    return std::unexpected(std::move(skipped.error()));
                }
                skip_white_space();
                if (consume('}')) break;
                if (!consume(',')) return fail("expected `,` or `}`");
            }
        }
        for (std::size_t slot = 0; slot < kRegionKeys.size(); ++slot) {
            if (!seen.test(slot)) return fail("missing field `" + std::string(kRegionKeys[slot]) + "`");
        }
        leave();
        return region;
    }

    std::expected<OcrRegion, RegionListError> read_region_array() {
        if (!enter()) return fail_depth();
        OcrRegion region;
        for (std::size_t slot = 0; slot < kRegionKeys.size(); ++slot) {
            skip_white_space();
            if (slot > 0 && !consume(',')) return fail("expected six values in a region array");
            skip_white_space();
            if (auto stored = read_field(region, slot); !stored) return std::unexpected(std::move(stored.error()));
        }
        skip_white_space();
        if (!consume(']')) return fail("expected six values in a region array");
        leave();
        return region;
    }

    std::expected<void, RegionListError> read_field(OcrRegion& region, std::size_t slot) {
        if (slot == 0) {
            if (peek() != '"') return fail("expected a string for `text`");
            auto text = read_string();
            if (!text) return std::unexpected(std::move(text.error()));
            region.text = std::move(*text);
            return {};
        }
        auto number = read_number();
        if (!number) return std::unexpected(std::move(number.error()));
        const float value = narrow_to_float(*number);
        switch (slot) {
            case 1: region.confidence = value; break;
            case 2: region.x = value; break;
            case 3: region.y = value; break;
            case 4: region.width = value; break;
            default: region.height = value; break;
        }
        return {};
    }

    static std::optional<std::size_t> key_slot(std::string_view key) noexcept {
        for (std::size_t slot = 0; slot < kRegionKeys.size(); ++slot) {
            if (kRegionKeys[slot] == key) return slot;
        }
        return std::nullopt;
    }

    std::expected<std::string, RegionListError> read_string() {
        if (!consume('"')) return fail("expected a string");
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) return fail("unterminated string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                const std::size_t run_start = pos_;
                while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
                       static_cast<unsigned char>(text_[pos_]) >= 0x20) {
                    ++pos_;
                }
                const std::string_view run = text_.substr(run_start, pos_ - run_start);
                if (!common::is_valid_utf8(run)) {
                    pos_ = run_start;
                    return fail("invalid UTF-8 in string");
                }
                out += run;
                continue;
            }
            ++pos_;
            if (auto escaped = read_escape(out); !escaped) return std::unexpected(std::move(escaped.error()));
        }
        return out;
    }

    std::expected<void, RegionListError> read_escape(std::string& out) {
        if (pos_ >= text_.size()) return fail("unterminated string");
        const char c = text_[pos_++];
        switch (c) {
            case '"': out.push_back('"'); return {};
            case '\\': out.push_back('\\'); return {};
            case '/': out.push_back('/'); return {};
            case 'b': out.push_back('\b'); return {};
            case 'f': out.push_back('\f'); return {};
            case 'n': out.push_back('\n'); return {};
            case 'r': out.push_back('\r'); return {};
            case 't': out.push_back('\t'); return {};
            case 'u': break;
            default: --pos_; return fail("invalid escape");
        }
        auto unit = read_hex4();
        if (!unit) return std::unexpected(std::move(unit.error()));
        char32_t scalar = *unit;
        if (scalar >= 0xDC00 && scalar <= 0xDFFF) return fail("lone surrogate in string");
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (!consume('\\') || !consume('u')) return fail("lone surrogate in string");
            auto low = read_hex4();
            if (!low) return std::unexpected(std::move(low.error()));
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone surrogate in string");
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, scalar);
        return {};
    }

    std::expected<char32_t, RegionListError> read_hex4() {
        if (text_.size() - pos_ < 4) return fail("invalid unicode escape");
        unsigned value = 0;
        const auto* first = text_.data() + pos_;
        const auto result = std::from_chars(first, first + 4, value, 16);
        if (result.ec != std::errc{} || result.ptr != first + 4) return fail("invalid unicode escape");
        pos_ += 4;
        return static_cast<char32_t>(value);
    }

    static void append_utf8(std::string& out, char32_t scalar) {
        if (scalar < 0x80) {
            out.push_back(static_cast<char>(scalar));
        } else if (scalar < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
            out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
        } else if (scalar < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
            out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
            out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
        }
    }

    // JSON number grammar, then the nearest double; only an overflow of the double range fails.
    std::expected<double, RegionListError> read_number() {
        const std::size_t start = pos_;
        consume('-');
        if (!consume('0')) {
            if (!is_digit(peek())) {
                pos_ = start;
                return fail("expected a number");
            }
            skip_digits();
        }
        if (consume('.')) {
            if (!is_digit(peek())) return fail("expected a digit after `.`");
            skip_digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (!consume('+')) consume('-');
            if (!is_digit(peek())) return fail("expected a digit in the exponent");
            skip_digits();
        }
        const std::string_view literal = text_.substr(start, pos_ - start);
        double value = 0;
        const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            if (!underflows(literal)) {
                pos_ = start;
                return fail("number out of range");
            }
            value = literal.starts_with('-') ? -0.0 : 0.0;
        }
        return value;
    }

    // Whether an out-of-range literal is too small rather than too large: the literal's decimal
    // magnitude (digits before the point, or minus the zeros after it, plus the exponent).
    static bool underflows(std::string_view literal) noexcept {
        const std::size_t exponent_at = literal.find_first_of("eE");
        std::int64_t exponent = 0;
        if (exponent_at != std::string_view::npos) {
            std::string_view digits = literal.substr(exponent_at + 1);
            const bool negative = digits.starts_with('-');
            if (negative || digits.starts_with('+')) digits.remove_prefix(1);
            for (const char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000);
            if (negative) exponent = -exponent;
        }
        std::string_view mantissa = literal.substr(0, exponent_at);
        if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
        const std::size_t point = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, point);
        const std::size_t first_significant = whole.find_first_not_of('0');
        if (first_significant != std::string_view::npos) {
            return static_cast<std::int64_t>(whole.size() - first_significant) + exponent <= 0;
        }
        const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
        const std::size_t leading_zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
        return exponent - static_cast<std::int64_t>(leading_zeros) <= 0;
    }

    std::expected<void, RegionListError> skip_value() {
        const char c = peek();
        if (c == '"') {
            auto skipped = read_string();
            if (!skipped) return std::unexpected(std::move(skipped.error()));
            return {};
        }
        if (c == '{' || c == '[') return skip_container(c == '{' ? '}' : ']');
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(pos_).starts_with(literal)) {
                pos_ += literal.size();
                return {};
            }
        }
        auto number = read_number();
        if (!number) return fail("expected a value");
        return {};
    }

    std::expected<void, RegionListError> skip_container(char closing) {
        ++pos_;
        if (!enter()) return fail_depth();
        skip_white_space();
        if (!consume(closing)) {
            while (true) {
                skip_white_space();
                if (closing == '}') {
                    auto key = read_string();
                    if (!key) return std::unexpected(std::move(key.error()));
                    skip_white_space();
                    if (!consume(':')) return fail("expected `:`");
                    skip_white_space();
                }
                if (auto skipped = skip_value(); !skipped) return skipped;
                skip_white_space();
                if (consume(closing)) break;
                if (!consume(',')) return fail(closing == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
            }
        }
        leave();
        return {};
    }

    bool enter() noexcept { return ++depth_ <= kMaxDepth; }
    void leave() noexcept { --depth_; }

    char peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool consume(char expected) noexcept {
        if (pos_ < text_.size() && text_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }
    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
    void skip_digits() noexcept {
        while (is_digit(peek())) ++pos_;
    }
    void skip_white_space() noexcept {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    Fault fail(std::string message) const {
        RegionListError error{std::move(message), 1, 1};
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                error.column = 1;
            } else {
                ++error.column;
            }
        }
        return Fault(std::move(error));
    }
    Fault fail_depth() const { return fail("nesting deeper than 127 levels"); }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

std::expected<std::vector<OcrRegion>, RegionListError> read_ocr_regions(std::string_view layout_json) {
    return RegionListReader(layout_json).read();
}

}  // namespace vantorel::protocol
