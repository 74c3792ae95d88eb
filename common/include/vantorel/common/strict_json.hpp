// A strict JSON (RFC 8259) reader for outside input: socket request lines, the settings
// file, worker output. It reads byte by byte and reports each part of the value to a
// handler as it is read, so a handler can refuse a value at the exact place it stands.
// What it adds to plain parsing:
// - integers are told from other numbers: a literal without fraction or exponent that fits
//   64 bits keeps its exact value (unsigned when not negative); `-0`, fractions, exponents
//   and integer literals too large for 64 bits are floating point;
// - nesting is bounded (127 levels by default, the outer value being level 1);
// - duplicate object keys are refused unless the caller keeps them;
// - every fault carries the line and column (in bytes) where it was found, and its message
//   is fixed ("expected `,` or `}`", "EOF while parsing a string", ...).
// Whitespace is space, tab, line feed and carriage return only. Strings must be valid UTF-8
// after unescaping; `\u` escapes must pair surrogates.
// Threading: a reader is used by one thread; distinct readers are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorel::common {

// A 1-based line and the number of bytes of that line read when a fault was found.
struct JsonPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    bool operator==(const JsonPosition&) const = default;
};

struct JsonReadError {
    std::string message;
    JsonPosition position;

    // message + " at line {line} column {column}".
    [[nodiscard]] std::string text() const;
};

// Non-negative integers as unsigned, negative integers as signed, everything else as double.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

// What a handler answers to each part: nothing to go on, or the message to stop with.
// The reader gives a refusal the position it had reached.
using JsonVerdict = std::expected<void, std::string>;

// Receives the parts of a value in reading order. Scalars, keys and closing brackets are
// reported once they have been read; opening brackets when they are seen, before the
// reader takes them in (so a refusal there stands before the bracket).
class JsonHandler {
public:
    virtual ~JsonHandler() = default;
    virtual JsonVerdict on_null() = 0;
    virtual JsonVerdict on_boolean(bool value) = 0;
    virtual JsonVerdict on_number(const JsonNumber& value) = 0;
    virtual JsonVerdict on_string(std::string_view value) = 0;
    virtual JsonVerdict on_begin_object() = 0;
    virtual JsonVerdict on_key(std::string_view key) = 0;
    virtual JsonVerdict on_end_object() = 0;
    virtual JsonVerdict on_begin_array() = 0;
    virtual JsonVerdict on_end_array() = 0;
};

enum class DuplicateKeys : std::uint8_t {
    // A key written twice in one object ends reading with "duplicate field `{key}`".
    Refuse,
    // Every member is reported; the handler decides.
    Report,
};

struct JsonReadOptions {
    std::size_t max_depth = 127;
    DuplicateKeys duplicate_keys = DuplicateKeys::Refuse;
};

class StrictJsonReader {
public:
    explicit StrictJsonReader(std::string_view text, JsonReadOptions options = {});
    StrictJsonReader(const StrictJsonReader&) = delete;
    StrictJsonReader& operator=(const StrictJsonReader&) = delete;
    // Wipes the unescaping buffer, which may have held a secret.
    ~StrictJsonReader();

    // Reads one value (leading whitespace allowed) and stops right after it, at the first
    // fault, or at the handler's first refusal.
    std::expected<void, JsonReadError> read_value(JsonHandler& handler);
    // Succeeds when nothing but whitespace follows; else "trailing characters".
    std::expected<void, JsonReadError> expect_end();

    // Where the reader stands (bytes read so far).
    [[nodiscard]] JsonPosition position() const noexcept;

private:
    // A fault and the index of the byte just past where it was found.
    struct Failure {
        std::string message;
        std::size_t index;
    };

    std::expected<void, Failure> parse_value(JsonHandler& handler, std::size_t depth);
    std::expected<void, Failure> parse_object(JsonHandler& handler, std::size_t depth);
    std::expected<void, Failure> parse_array(JsonHandler& handler, std::size_t depth);
    // Steps over the separator before the next entry of an open container; false once the
    // container's closing bracket has been taken in.
    std::expected<bool, Failure> next_entry(char closing, bool first, std::string_view eof_fault,
                                            std::string_view separator_fault);
    // A handler's refusal as a failure at the reader's position.
    std::expected<void, Failure> heed(JsonVerdict verdict) const;
    std::expected<void, Failure> parse_ident(std::string_view rest);
    // What a number literal's scan has learnt so far.
    struct NumberScan {
        std::size_t start = 0;
        bool negative = false;
        std::uint64_t significand = 0;
        // Whether the integer digits fit the significand exactly.
        bool fits = true;
        bool is_float = false;
        bool zero_significand = false;
        // An exponent past 32 bits that makes the number zero.
        bool vanishes = false;
    };

    std::expected<JsonNumber, Failure> parse_number();
    std::expected<void, Failure> scan_integer_digits(NumberScan& scan);
    std::expected<void, Failure> scan_fraction(NumberScan& scan);
    std::expected<void, Failure> scan_exponent(NumberScan& scan);
    std::expected<JsonNumber, Failure> number_of(const NumberScan& scan) const;
    std::expected<std::string_view, Failure> parse_string();
    std::expected<void, Failure> parse_escape();
    std::expected<std::uint16_t, Failure> parse_hex_escape();

    // Skips whitespace and returns the next byte without taking it, or -1 at the end.
    int skip_whitespace() noexcept;
    // The next byte without taking it, or -1 at the end.
    [[nodiscard]] int peek() const noexcept;
    // A fault found with the bytes read so far, or on looking at the next byte.
    [[nodiscard]] Failure fault_here(std::string_view message) const;
    [[nodiscard]] Failure fault_at_next(std::string_view message) const;
    [[nodiscard]] JsonReadError to_error(const Failure& failure) const;
    [[nodiscard]] JsonPosition position_of(std::size_t index) const noexcept;

    std::string_view text_;
    JsonReadOptions options_;
    std::size_t index_ = 0;
    std::string scratch_;
};

// Reads a whole document (nothing but whitespace after the value) into a JSON value;
// duplicate keys are refused whatever the options say, since the value could hold only one.
[[nodiscard]] std::expected<nlohmann::json, JsonReadError> read_json_document(std::string_view text,
                                                                              std::size_t max_depth = 127);
// The same with the reader's options; with DuplicateKeys::Report a key written twice in one
// object takes its later value.
[[nodiscard]] std::expected<nlohmann::json, JsonReadError> read_json_document(std::string_view text,
                                                                              JsonReadOptions options);

}  // namespace vantorel::common
