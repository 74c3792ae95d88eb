#include "vantorel/common/strict_json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

struct FaultCase {
    std::string text;
    std::string error;
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.text; }
};

class RefusesDocument : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RefusesDocument, WithMessageAndPosition) {
    auto read = read_json_document(GetParam().text);
    ASSERT_FALSE(read.has_value()) << GetParam().text;
    EXPECT_EQ(read.error().text(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Syntax, RefusesDocument,
                         ::testing::Values(FaultCase{"", "EOF while parsing a value at line 1 column 0"},
                                           FaultCase{"{", "EOF while parsing an object at line 1 column 1"},
                                           FaultCase{"[", "EOF while parsing a list at line 1 column 1"},
                                           FaultCase{"[1,", "EOF while parsing a value at line 1 column 3"},
                                           FaultCase{R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
                                           FaultCase{R"({"a")", "EOF while parsing an object at line 1 column 4"},
                                           FaultCase{R"("abc)", "EOF while parsing a string at line 1 column 4"},
                                           FaultCase{R"({"a" 1})", "expected `:` at line 1 column 6"},
                                           FaultCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                                           FaultCase{R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
                                           FaultCase{"tru", "EOF while parsing a value at line 1 column 3"},
                                           FaultCase{"trux", "expected ident at line 1 column 4"},
                                           FaultCase{"nulL", "expected ident at line 1 column 4"},
                                           FaultCase{"x", "expected value at line 1 column 1"},
                                           FaultCase{"[,1]", "expected value at line 1 column 2"},
                                           FaultCase{"{1:2}", "key must be a string at line 1 column 2"},
                                           FaultCase{"{,", "key must be a string at line 1 column 2"},
                                           FaultCase{"[1,]", "trailing comma at line 1 column 4"},
                                           FaultCase{R"({"a":1 , })", "trailing comma at line 1 column 10"},
                                           FaultCase{"1 2", "trailing characters at line 1 column 3"},
                                           FaultCase{"[1]\n ]", "trailing characters at line 2 column 2"},
                                           FaultCase{"{\n\"a\":\n}", "expected value at line 3 column 1"},
                                           FaultCase{R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, RefusesDocument,
    ::testing::Values(FaultCase{R"("\x")", "invalid escape at line 1 column 3"},
                      FaultCase{R"("\u12G4")", "invalid escape at line 1 column 6"},
                      // Fewer than four bytes left for the hex digits: the string cannot end in time.
                      FaultCase{R"("\u12")", "EOF while parsing a string at line 1 column 6"},
                      FaultCase{"\"a\x01\"",
                                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      FaultCase{R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
                      FaultCase{R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
                      FaultCase{R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
                      FaultCase{R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
                      FaultCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"}));

INSTANTIATE_TEST_SUITE_P(Numbers, RefusesDocument,
                         ::testing::Values(FaultCase{"01", "invalid number at line 1 column 2"},
                                           FaultCase{"-01", "invalid number at line 1 column 3"},
                                           FaultCase{"1.", "EOF while parsing a value at line 1 column 2"},
                                           FaultCase{"1.x", "invalid number at line 1 column 3"},
                                           FaultCase{"1e", "EOF while parsing a value at line 1 column 2"},
                                           FaultCase{"1e+x", "invalid number at line 1 column 4"},
                                           FaultCase{"-", "EOF while parsing a value at line 1 column 1"},
                                           FaultCase{"-a", "invalid number at line 1 column 2"},
                                           FaultCase{"+1", "expected value at line 1 column 1"},
                                           FaultCase{"1e400", "number out of range at line 1 column 5"},
                                           FaultCase{"-123.4e307", "number out of range at line 1 column 10"},
                                           FaultCase{"1e99999999999", "number out of range at line 1 column 12"}));

TEST(StrictJson, TellsIntegersFromOtherNumbers) {
    struct Case {
        const char* text;
        nlohmann::json::value_t kind;
        double value;
    };
    const std::vector<Case> cases{
        {"0", nlohmann::json::value_t::number_unsigned, 0},
        {"-0", nlohmann::json::value_t::number_float, -0.0},
        {"-0.0", nlohmann::json::value_t::number_float, -0.0},
        {"1.0", nlohmann::json::value_t::number_float, 1.0},
        {"2E3", nlohmann::json::value_t::number_float, 2000.0},
        {"-5", nlohmann::json::value_t::number_integer, -5},
        {"18446744073709551616", nlohmann::json::value_t::number_float, 18446744073709551616.0},
        {"-9223372036854775809", nlohmann::json::value_t::number_float, -9223372036854775809.0},
        {"1e-400", nlohmann::json::value_t::number_float, 0.0},
        {"-1e-400", nlohmann::json::value_t::number_float, -0.0},
        {"0e99999999999", nlohmann::json::value_t::number_float, 0.0},
        {"1e-99999999999", nlohmann::json::value_t::number_float, 0.0},
        {"0.1", nlohmann::json::value_t::number_float, 0.1},
    };
    for (const Case& c : cases) {
        auto read = read_json_document(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
        EXPECT_EQ(read->type(), c.kind) << c.text;
        EXPECT_EQ(read->get<double>(), c.value) << c.text;
        EXPECT_EQ(std::signbit(read->get<double>()), std::signbit(c.value)) << c.text;
    }
    // The extremes keep their exact 64-bit value.
    EXPECT_EQ(read_json_document("18446744073709551615")->get<std::uint64_t>(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read_json_document("-9223372036854775808")->get<std::int64_t>(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(read_json_document("9007199254740993")->get<std::uint64_t>(), 9007199254740993U);
}

TEST(StrictJson, ReadsADocument) {
    auto read = read_json_document(
        " {\"a\\u00e9\\ud83d\\ude00\":[true,false,null,\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"],\"b\":{}}\r\n");
    ASSERT_TRUE(read.has_value()) << read.error().text();
    const nlohmann::json expected = {{"a\xC3\xA9\xF0\x9F\x98\x80", {true, false, nullptr, "\"\\/\b\f\n\r\t"}},
                                     {"b", nlohmann::json::object()}};
    EXPECT_EQ(*read, expected);
}

TEST(StrictJson, ADocumentMayLetALaterDuplicateKeyWin) {
    const std::string_view text = R"({"a":1,"b":{"c":[1],"c":{"d":2}},"a":"last"})";
    EXPECT_EQ(read_json_document(text).error().text(), "duplicate field `c` at line 1 column 23");
    const auto read = read_json_document(text, JsonReadOptions{.duplicate_keys = DuplicateKeys::Report});
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, nlohmann::json::parse(R"({"a":"last","b":{"c":{"d":2}}})"));
}

TEST(StrictJson, BoundsNesting) {
    EXPECT_TRUE(read_json_document("[[[]]]", 3).has_value());
    EXPECT_EQ(read_json_document("[[{\"a\":[]}]]", 3).error().text(), "recursion limit exceeded at line 1 column 8");

    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(read_json_document(nested(127)).has_value());
    EXPECT_EQ(read_json_document(nested(128)).error().text(), "recursion limit exceeded at line 1 column 128");
}

// Refuses the first part of one kind, to show where each kind of part stands.
class RefusingHandler final : public JsonHandler {
public:
    explicit RefusingHandler(std::string refused) : refused_(std::move(refused)) {}
    std::vector<std::string> keys;

    JsonVerdict on_null() override { return answer("null"); }
    JsonVerdict on_boolean(bool) override { return answer("boolean"); }
    JsonVerdict on_number(const JsonNumber&) override { return answer("number"); }
    JsonVerdict on_string(std::string_view) override { return answer("string"); }
    JsonVerdict on_begin_object() override { return answer("begin_object"); }
    JsonVerdict on_key(std::string_view key) override {
        keys.emplace_back(key);
        return answer("key");
    }
    JsonVerdict on_end_object() override { return answer("end_object"); }
    JsonVerdict on_begin_array() override { return answer("begin_array"); }
    JsonVerdict on_end_array() override { return answer("end_array"); }

private:
    JsonVerdict answer(const std::string& part) {
        if (part == refused_) return std::unexpected("no " + part);
        return {};
    }
    std::string refused_;
};

TEST(StrictJson, GivesARefusalThePositionOfItsPart) {
    const std::string text = R"({"k" : [ "s", 12 , {"n":null}], "t":true})";
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"begin_object", 0}, {"key", 4},         {"begin_array", 7}, {"string", 12},  {"number", 16},
        {"null", 28},        {"end_object", 29}, {"end_array", 30},  {"boolean", 40},
    };
    for (const auto& [part, column] : cases) {
        StrictJsonReader reader(text);
        RefusingHandler handler(part);
        auto read = reader.read_value(handler);
        ASSERT_FALSE(read.has_value()) << part;
        EXPECT_EQ(read.error().message, "no " + part);
        EXPECT_EQ(read.error().position, (JsonPosition{1, column})) << part;
    }
}

TEST(StrictJson, ReportsRepeatedKeysWhenAskedTo) {
    StrictJsonReader reader(R"({"a":1,"a":2} )", JsonReadOptions{127, DuplicateKeys::Report});
    RefusingHandler handler("none");
    ASSERT_TRUE(reader.read_value(handler).has_value());
    EXPECT_EQ(handler.keys, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(reader.position(), (JsonPosition{1, 13}));
    EXPECT_TRUE(reader.expect_end().has_value());
}

}  // namespace
}  // namespace vantorel::common
