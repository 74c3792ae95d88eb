// The one compact JSON text writer: no whitespace anywhere, strings escaping only the quotation
// mark, the backslash and control characters below U+0020 (as \b \t \n \f \r or \u00xx), every
// non-ASCII character written as UTF-8. The writer appends to a string the caller owns and puts
// the commas between members and elements itself. Where its users' formats differ (the solidus,
// text that is not UTF-8, numbers) a JsonStyle says which way; a refused value marks the writer
// failed and the caller discards the text.
// Threading: a JsonWriter belongs to one thread; different writers are independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::common {

enum class Solidus { AsIs, Escaped };
enum class IllFormedText {
    Replaced,  // each maximal ill-formed subpart becomes U+FFFD
    Refused,
};
enum class NonFiniteNumber { Null, Refused };
enum class DoubleForm {
    Shortest,  // the shortest text that reads back to the same value ("1e+15", "0.1")
    // Whole values below 2^53 as integers ("3", "1000000000000000"), others in the shortest
    // digits with a fixed point from 10^-4 to 10^16 and an exponent outside ("1.5e-07").
    WholeAsInteger,
    // The shortest text, with ".0" added when it would read as an integer ("38.0", "0.1").
    Fractional,
};

struct JsonStyle {
    Solidus solidus = Solidus::AsIs;
    IllFormedText ill_formed_text = IllFormedText::Replaced;
    NonFiniteNumber non_finite = NonFiniteNumber::Null;
    DoubleForm double_form = DoubleForm::Shortest;
};

class JsonWriter {
public:
    explicit JsonWriter(std::string& out, JsonStyle style = {}) : out_(out), style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next value written is this member's.
    void key(std::string_view name);

    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void integer(std::int64_t value);
    void integer(std::uint64_t value);
    void number(double value);
    // Shortest text that reads back to the same 32-bit value.
    void number(float value);
    // A generic value; objects come out in the value's own key order (ascending for nlohmann::json).
    void value(const nlohmann::json& value);

    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    void before_value();
    void after_value() noexcept { needs_comma_ = true; }
    void append_escaped(std::string_view valid_text);

    std::string& out_;
    const JsonStyle style_;
    // Set after a value or a closed container, cleared by an opening bracket or a key.
    bool needs_comma_ = false;
    bool after_key_ = false;
    bool failed_ = false;
};

// Compact text of a generic value in the default style.
[[nodiscard]] std::string to_compact_json(const nlohmann::json& value);

// Text of a generic value for people to read: one member or element per line, indented by two
// spaces a level, " : " after each key, members in the value's own key order (ascending for
// nlohmann::json), empty containers as [] and {}; scalars as the style writes them.
[[nodiscard]] std::string to_pretty_json(const nlohmann::json& value, JsonStyle style = {});

}  // namespace vantorel::common
