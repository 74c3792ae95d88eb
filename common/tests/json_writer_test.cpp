#include "vantorel/common/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vantorel::common {
namespace {

constexpr JsonStyle kHelperStyle{.solidus = Solidus::Escaped,
                                 .ill_formed_text = IllFormedText::Refused,
                                 .non_finite = NonFiniteNumber::Refused,
                                 .double_form = DoubleForm::WholeAsInteger};

TEST(JsonWriterTest, PutsCommasBetweenMembersAndElementsAtEveryDepth) {
    std::string out = "prefix ";
    JsonWriter json(out);
    json.begin_object();
    json.key("a");
    json.begin_array();
    json.integer(std::int64_t{1});
    json.begin_object();
    json.end_object();
    json.begin_array();
    json.end_array();
    json.null();
    json.end_array();
    json.key("b");
    json.boolean(false);
    json.key("c");
    json.begin_object();
    json.key("d");
    json.string("e");
    json.end_object();
    json.end_object();
    EXPECT_FALSE(json.failed());
    EXPECT_EQ(out, R"(prefix {"a":[1,{},[],null],"b":false,"c":{"d":"e"}})");
}

TEST(JsonWriterTest, StringsEscapeOnlyWhatJsonNeedsAndTheSolidusWhereAsked) {
    const std::string text = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f caf\xc3\xa9 \xe4\xb8\xad");
    std::string plain;
    JsonWriter(plain).string(text);
    EXPECT_EQ(plain, "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f caf\xc3\xa9 \xe4\xb8\xad\"");
    std::string helper;
    JsonWriter(helper, kHelperStyle).string("a/b");
    EXPECT_EQ(helper, R"("a\/b")");
}

TEST(JsonWriterTest, IllFormedTextIsReplacedOrRefused) {
    std::string replaced;
    JsonWriter(replaced).string("x\xff\xc3");
    EXPECT_EQ(replaced, "\"x\xef\xbf\xbd\xef\xbf\xbd\"");
    std::string refused;
    JsonWriter json(refused, kHelperStyle);
    json.string("x\xff");
    EXPECT_TRUE(json.failed());
}

TEST(JsonWriterTest, NumbersTakeTheStylesForm) {
    struct Case {
        double value;
        std::string shortest;
        std::string whole_as_integer;
        std::string fractional;
    };
    const std::vector<Case> cases{
        {3.0, "3", "3", "3.0"},
        {-0.5, "-0.5", "-0.5", "-0.5"},
        {0.1, "0.1", "0.1", "0.1"},
        {-0.0, "-0", "0", "-0.0"},
        {1e15, "1e+15", "1000000000000000", "1e+15"},
        {9007199254740992.0, "9007199254740992", "9007199254740992", "9007199254740992.0"},
        {1e17, "1e+17", "1e+17", "1e+17"},
        {1e21, "1e+21", "1e+21", "1e+21"},
        {0.0001, "1e-04", "0.0001", "1e-04"},
        {1.5e-7, "1.5e-07", "1.5e-07", "1.5e-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortest);
        std::string shortest;
        JsonWriter(shortest).number(c.value);
        EXPECT_EQ(shortest, c.shortest);
        std::string whole;
        JsonWriter(whole, kHelperStyle).number(c.value);
        EXPECT_EQ(whole, c.whole_as_integer);
        std::string fractional;
        JsonWriter(fractional, JsonStyle{.double_form = DoubleForm::Fractional}).number(c.value);
        EXPECT_EQ(fractional, c.fractional);
    }
    std::string floats;
    JsonWriter json(floats);
    json.begin_array();
    json.number(0.1f);
    json.number(std::numeric_limits<double>::infinity());
    json.number(std::numeric_limits<float>::quiet_NaN());
    json.integer(std::numeric_limits<std::uint64_t>::max());
    json.integer(std::numeric_limits<std::int64_t>::min());
    json.end_array();
    EXPECT_EQ(floats, "[0.1,null,null,18446744073709551615,-9223372036854775808]");
    std::string refused;
    JsonWriter helper(refused, kHelperStyle);
    helper.number(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(helper.failed());
}

TEST(JsonWriterTest, GenericValuesComeOutCompactWithSortedKeys) {
    nlohmann::json value = {
        {"z", {1, 2.5, nullptr}}, {"a", {{"y", "t/"}, {"b", true}}}, {"m", nlohmann::json::object()}};
    value["bin"] = nlohmann::json::binary({0, 255});
    EXPECT_EQ(to_compact_json(value), R"({"a":{"b":true,"y":"t/"},"bin":[0,255],"m":{},"z":[1,2.5,null]})");
}

TEST(JsonWriterTest, PrettyTextIndentsEachLevelAndWritesScalarsInTheStyle) {
    const nlohmann::json value = {{"z", {1, 38.0, nlohmann::json::array()}},
                                  {"a/b", {{"y", "t/\n"}, {"b", nlohmann::json::object()}}}};
    EXPECT_EQ(to_pretty_json(value, {.solidus = Solidus::Escaped, .double_form = DoubleForm::Fractional}),
              "{\n"
              "  \"a\\/b\" : {\n"
              "    \"b\" : {},\n"
              "    \"y\" : \"t\\/\\n\"\n"
              "  },\n"
              "  \"z\" : [\n"
              "    1,\n"
              "    38.0,\n"
              "    []\n"
              "  ]\n"
              "}");
    for (const nlohmann::json& scalar : {nlohmann::json(nullptr), nlohmann::json("a/b"), nlohmann::json::array()}) {
        EXPECT_EQ(to_pretty_json(scalar), to_compact_json(scalar));
    }
}

}  // namespace
}  // namespace vantorel::common
