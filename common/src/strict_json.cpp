#include "vantorel/common/strict_json.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>

#include "vantorel/common/json_document_builder.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::common {
namespace {

constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
constexpr std::string_view kTrailingCharacters = "trailing characters";

bool is_digit(int byte) noexcept {
    return byte >= '0' && byte <= '9';
}

int hex_value(char byte) noexcept {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Whether a number literal whose conversion fell outside the double range was too large
// (rather than too small): its decimal magnitude, taken from where its first non-zero
// digit stands and its exponent, is positive.
bool literal_overflows(std::string_view literal) {
    std::size_t at = literal.starts_with('-') ? 1 : 0;
    long long magnitude = 0;
    bool seen_nonzero = false;
    bool in_fraction = false;
    for (; at < literal.size() && literal[at] != 'e' && literal[at] != 'E'; ++at) {
        const char c = literal[at];
        if (c == '.') {
            in_fraction = true;
        } else if (!seen_nonzero && c == '0') {
            if (in_fraction) --magnitude;
        } else if (!seen_nonzero) {
            seen_nonzero = true;
            if (!in_fraction) magnitude = 1;
        } else if (!in_fraction) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    if (at < literal.size()) {
        ++at;
        bool negative = false;
        if (literal[at] == '+' || literal[at] == '-') negative = literal[at++] == '-';
        for (; at < literal.size() && exponent < 1'000'000'000; ++at) exponent = exponent * 10 + (literal[at] - '0');
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

std::string JsonReadError::text() const {
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

StrictJsonReader::StrictJsonReader(std::string_view text, JsonReadOptions options) : text_(text), options_(options) {}

StrictJsonReader::~StrictJsonReader() {
    scratch_.resize(scratch_.capacity());
    sodium_memzero(scratch_.data(), scratch_.size());
}

JsonPosition StrictJsonReader::position() const noexcept {
    return position_of(index_);
}

JsonPosition StrictJsonReader::position_of(std::size_t index) const noexcept {
    JsonPosition position;
    for (std::size_t i = 0; i < index; ++i) {
        if (text_[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return position;
}

StrictJsonReader::Failure StrictJsonReader::fault_here(std::string_view message) const {
    return Failure{std::string(message), index_};
}

StrictJsonReader::Failure StrictJsonReader::fault_at_next(std::string_view message) const {
    return Failure{std::string(message), std::min(index_ + 1, text_.size())};
}

JsonReadError StrictJsonReader::to_error(const Failure& failure) const {
    return JsonReadError{failure.message, position_of(failure.index)};
}

int StrictJsonReader::skip_whitespace() noexcept {
    while (index_ < text_.size()) {
        const char c = text_[index_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

std::expected<void, JsonReadError> StrictJsonReader::read_value(JsonHandler& handler) {
    if (auto parsed = parse_value(handler, 0); !parsed) return std::unexpected(to_error(parsed.error()));
    return {};
}

std::expected<void, JsonReadError> StrictJsonReader::expect_end() {
    if (skip_whitespace() >= 0) return std::unexpected(to_error(fault_at_next(kTrailingCharacters)));
    return {};
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::parse_value(JsonHandler& handler, std::size_t depth) {
    const int next = skip_whitespace();
    switch (next) {
        case -1:
            return std::unexpected(fault_at_next(kEofWhileParsingValue));
        case 'n':
            ++index_;
            if (auto ident = parse_ident("ull"); !ident) return ident;
            return heed(handler.on_null());
        case 't':
            ++index_;
            if (auto ident = parse_ident("rue"); !ident) return ident;
            return heed(handler.on_boolean(true));
        case 'f':
            ++index_;
            if (auto ident = parse_ident("alse"); !ident) return ident;
            return heed(handler.on_boolean(false));
        case '"': {
            ++index_;
            auto text = parse_string();
            if (!text) return std::unexpected(std::move(text.error()));
            return heed(handler.on_string(*text));
        }
        case '[':
        case '{': {
            if (depth + 1 > options_.max_depth) return std::unexpected(fault_at_next(kRecursionLimitExceeded));
            const bool object = next == '{';
            if (auto begun = heed(object ? handler.on_begin_object() : handler.on_begin_array()); !begun) {
                return begun;
            }
            ++index_;
            return object ? parse_object(handler, depth + 1) : parse_array(handler, depth + 1);
        }
        default:
            if (next == '-' || is_digit(next)) {
                auto number = parse_number();
                if (!number) return std::unexpected(std::move(number.error()));
                return heed(handler.on_number(*number));
            }
            return std::unexpected(fault_at_next(kExpectedValue));
    }
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::heed(JsonVerdict verdict) const {
    if (!verdict) return std::unexpected(Failure{std::move(verdict.error()), index_});
    return {};
}

std::expected<bool, StrictJsonReader::Failure> StrictJsonReader::next_entry(char closing, bool first,
                                                                            std::string_view eof_fault,
                                                                            std::string_view separator_fault) {
    int next = skip_whitespace();
    if (next == -1) return std::unexpected(fault_at_next(eof_fault));
    if (next == closing) {
        ++index_;
        return false;
    }
    if (first) return true;
    if (next != ',') return std::unexpected(fault_at_next(separator_fault));
    ++index_;
    next = skip_whitespace();
    if (next == -1) return std::unexpected(fault_at_next(kEofWhileParsingValue));
    if (next == closing) return std::unexpected(fault_at_next(kTrailingComma));
    return true;
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::parse_object(JsonHandler& handler, std::size_t depth) {
    std::unordered_set<std::string> seen_keys;
    for (bool first = true;; first = false) {
        auto entry = next_entry('}', first, kEofWhileParsingObject, kExpectedObjectCommaOrEnd);
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (!*entry) return heed(handler.on_end_object());
        if (text_[index_] != '"') return std::unexpected(fault_at_next(kKeyMustBeAString));
        ++index_;
        auto key = parse_string();
        if (!key) return std::unexpected(std::move(key.error()));
        if (options_.duplicate_keys == DuplicateKeys::Refuse && !seen_keys.emplace(*key).second) {
            return std::unexpected(Failure{fmt::format("duplicate field `{}`", *key), index_});
        }
        if (auto heard = heed(handler.on_key(*key)); !heard) return heard;
        const int next = skip_whitespace();
        if (next == -1) return std::unexpected(fault_at_next(kEofWhileParsingObject));
        if (next != ':') return std::unexpected(fault_at_next(kExpectedColon));
        ++index_;
        if (auto value = parse_value(handler, depth); !value) return value;
    }
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::parse_array(JsonHandler& handler, std::size_t depth) {
    for (bool first = true;; first = false) {
        auto entry = next_entry(']', first, kEofWhileParsingList, kExpectedListCommaOrEnd);
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (!*entry) return heed(handler.on_end_array());
        if (auto value = parse_value(handler, depth); !value) return value;
    }
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::parse_ident(std::string_view rest) {
    for (const char expected : rest) {
        if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingValue));
        if (text_[index_++] != expected) return std::unexpected(fault_here(kExpectedIdent));
    }
    return {};
}

std::expected<JsonNumber, StrictJsonReader::Failure> StrictJsonReader::parse_number() {
    NumberScan scan{.start = index_, .negative = text_[index_] == '-'};
    if (scan.negative) ++index_;
    if (auto digits = scan_integer_digits(scan); !digits) return std::unexpected(std::move(digits.error()));
    if (auto fraction = scan_fraction(scan); !fraction) return std::unexpected(std::move(fraction.error()));
    if (auto exponent = scan_exponent(scan); !exponent) return std::unexpected(std::move(exponent.error()));
    if (scan.vanishes) return JsonNumber{scan.negative ? -0.0 : 0.0};
    return number_of(scan);
}

int StrictJsonReader::peek() const noexcept {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
}

// A digit must follow a sign; a leading zero stands alone.
std::expected<void, StrictJsonReader::Failure> StrictJsonReader::scan_integer_digits(NumberScan& scan) {
    if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingValue));
    const char lead = text_[index_++];
    if (!is_digit(lead)) return std::unexpected(fault_here(kInvalidNumber));
    scan.significand = static_cast<std::uint64_t>(lead - '0');
    if (lead == '0') {
        if (is_digit(peek())) return std::unexpected(fault_at_next(kInvalidNumber));
    } else {
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(text_[index_++] - '0');
            if (scan.fits && scan.significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                scan.fits = false;
            }
            if (scan.fits) scan.significand = scan.significand * 10 + digit;
        }
    }
    scan.is_float = !scan.fits;
    scan.zero_significand = scan.significand == 0;
    return {};
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::scan_fraction(NumberScan& scan) {
    if (peek() != '.') return {};
    scan.is_float = true;
    ++index_;
    if (!is_digit(peek())) return std::unexpected(fault_at_next(peek() == -1 ? kEofWhileParsingValue : kInvalidNumber));
    while (is_digit(peek())) {
        if (text_[index_] != '0') scan.zero_significand = false;
        ++index_;
    }
    return {};
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::scan_exponent(NumberScan& scan) {
    if (peek() != 'e' && peek() != 'E') return {};
    scan.is_float = true;
    ++index_;
    bool positive_exponent = true;
    if (peek() == '+' || peek() == '-') positive_exponent = text_[index_++] == '+';
    if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingValue));
    if (!is_digit(text_[index_++])) return std::unexpected(fault_here(kInvalidNumber));
    std::int32_t exponent = text_[index_ - 1] - '0';
    while (is_digit(peek())) {
        const int digit = text_[index_++] - '0';
        if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
            // An exponent past 32 bits: infinite unless the significand is zero or the
            // exponent negative, which give zero.
            if (!scan.zero_significand && positive_exponent) return std::unexpected(fault_here(kNumberOutOfRange));
            while (is_digit(peek())) ++index_;
            scan.vanishes = true;
            return {};
        }
        exponent = exponent * 10 + digit;
    }
    return {};
}

std::expected<JsonNumber, StrictJsonReader::Failure> StrictJsonReader::number_of(const NumberScan& scan) const {
    if (!scan.is_float) {
        if (!scan.negative) return JsonNumber{scan.significand};
        if (scan.significand != 0 && scan.significand <= std::uint64_t{1} << 63) {
            return JsonNumber{static_cast<std::int64_t>(0 - scan.significand)};
        }
        // -0 and integers below the signed range read as floating point.
    }
    const std::string_view literal = text_.substr(scan.start, index_ - scan.start);
    double value = 0;
    const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (literal_overflows(literal)) return std::unexpected(fault_here(kNumberOutOfRange));
        value = scan.negative ? -0.0 : 0.0;
    }
    return JsonNumber{value};
}

std::expected<std::string_view, StrictJsonReader::Failure> StrictJsonReader::parse_string() {
    scratch_.clear();
    while (true) {
        const std::size_t run_start = index_;
        while (index_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        scratch_.append(text_.substr(run_start, index_ - run_start));
        if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingString));
        const char c = text_[index_++];
        if (c == '"') break;
        if (c != '\\') return std::unexpected(fault_here(kControlCharacter));
        if (auto escape = parse_escape(); !escape) return std::unexpected(std::move(escape.error()));
    }
    if (!is_valid_utf8(std::string_view(scratch_))) return std::unexpected(fault_here(kInvalidUnicode));
    return std::string_view(scratch_);
}

std::expected<void, StrictJsonReader::Failure> StrictJsonReader::parse_escape() {
    if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingString));
    switch (text_[index_++]) {
        case '"':
            scratch_.push_back('"');
            return {};
        case '\\':
            scratch_.push_back('\\');
            return {};
        case '/':
            scratch_.push_back('/');
            return {};
        case 'b':
            scratch_.push_back('\b');
            return {};
        case 'f':
            scratch_.push_back('\f');
            return {};
        case 'n':
            scratch_.push_back('\n');
            return {};
        case 'r':
            scratch_.push_back('\r');
            return {};
        case 't':
            scratch_.push_back('\t');
            return {};
        case 'u':
            break;
        default:
            return std::unexpected(fault_here(kInvalidEscape));
    }
    auto leading = parse_hex_escape();
    if (!leading) return std::unexpected(std::move(leading.error()));
    if (*leading >= 0xDC00 && *leading <= 0xDFFF) return std::unexpected(fault_here(kLoneLeadingSurrogate));
    if (*leading < 0xD800 || *leading > 0xDBFF) {
        append_utf8(scratch_, *leading);
        return {};
    }
    // A leading surrogate must be followed at once by the escape of a trailing one.
    for (const char expected : {'\\', 'u'}) {
        if (index_ == text_.size()) return std::unexpected(fault_here(kEofWhileParsingString));
        if (text_[index_++] != expected) return std::unexpected(fault_here(kUnexpectedEndOfHexEscape));
    }
    auto trailing = parse_hex_escape();
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    if (*trailing < 0xDC00 || *trailing > 0xDFFF) return std::unexpected(fault_here(kLoneLeadingSurrogate));
    append_utf8(scratch_, 0x10000 + ((static_cast<std::uint32_t>(*leading) - 0xD800) << 10) +
                              (static_cast<std::uint32_t>(*trailing) - 0xDC00));
    return {};
}

std::expected<std::uint16_t, StrictJsonReader::Failure> StrictJsonReader::parse_hex_escape() {
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return std::unexpected(fault_here(kEofWhileParsingString));
    }
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(text_[index_++]);
        if (digit < 0) return std::unexpected(fault_here(kInvalidEscape));
        value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    return value;
}

std::expected<nlohmann::json, JsonReadError> read_json_document(std::string_view text, std::size_t max_depth) {
    return read_json_document(text, JsonReadOptions{max_depth, DuplicateKeys::Refuse});
}

std::expected<nlohmann::json, JsonReadError> read_json_document(std::string_view text, JsonReadOptions options) {
    StrictJsonReader reader(text, options);
    JsonDocumentBuilder builder;
    if (auto read = reader.read_value(builder); !read) return std::unexpected(std::move(read.error()));
    if (auto end = reader.expect_end(); !end) return std::unexpected(std::move(end.error()));
    return builder.take();
}

}  // namespace vantorel::common
