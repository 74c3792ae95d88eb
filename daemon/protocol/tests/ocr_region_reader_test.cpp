#include "vantorel/protocol/ocr_region_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantorel::protocol {
namespace {

TEST(OcrRegionReaderTest, AcceptedLists) {
    const OcrRegion total{"Total", 0.9F, 0.1F, 0.2F, 0.3F, 0.4F};
    const struct {
        std::string text;
        std::vector<OcrRegion> expected;
    } cases[] = {
        {"[]", {}},
        {" \t\r\n[ \n ] \n", {}},
        // What the capture ingestion writes.
        {R"([{"text":"Total","confidence":0.9,"x":0.1,"y":0.2,"width":0.3,"height":0.4}])", {total}},
        {R"([{"height":0.4,"width":0.3,"y":0.2,"x":0.1,"confidence":0.9,"text":"Total"}])", {total}},
        {R"([["Total",0.9,0.1,0.2,0.3,0.4]])", {total}},
        {R"([ { "text" : "a\"\u00e9\ud83d\ude00" , "confidence":1,"x":0,"y":-0,"width":1e0,"height":25E-2,)"
         R"("extra":{"deep":[1,{"x":null}],"s":"\\"} } , ["b",0,0,0,0,0] ])",
         {{"a\"é😀", 1.0F, 0.0F, -0.0F, 1.0F, 0.25F}, {"b", 0, 0, 0, 0, 0}}},
        {R"([["tiny",1e-400,0,0,0,0]])", {{"tiny", 0, 0, 0, 0, 0}}},
        {R"([{"id":7,"text":"a","lang":"en","confidence":1,"x":0,"ok":true,"y":0,"gone":null,"width":0,"height":0,"id":8}])",
         {{"a", 1, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto regions = read_ocr_regions(c.text);
        ASSERT_TRUE(regions.has_value()) << c.text << ": " << regions.error().text();
        EXPECT_EQ(*regions, c.expected) << c.text;
    }
}

TEST(OcrRegionReaderTest, NumbersBeyondTheFloatRangeBecomeInfinite) {
    const auto regions = read_ocr_regions(R"([["big",1e39,-1e39,3.4028235e38,0,0]])");
    ASSERT_TRUE(regions.has_value());
    EXPECT_TRUE(std::isinf((*regions)[0].confidence) && (*regions)[0].confidence > 0);
    EXPECT_TRUE(std::isinf((*regions)[0].x) && (*regions)[0].x < 0);
    EXPECT_EQ((*regions)[0].y, std::numeric_limits<float>::max());
}

TEST(OcrRegionReaderTest, RejectedLists) {
    const std::string region = R"({"text":"a","confidence":1,"x":0,"y":0,"width":0,"height":0})";
    const std::string deep_enough_value = std::string(125, '[') + std::string(125, ']');
    const std::string deep_enough =
        R"([{"text":"a","confidence":1,"x":0,"y":0,"width":0,"height":0,"n":)" + deep_enough_value + "}]";
    const std::string one_level_more = R"([{"text":"a","confidence":1,"x":0,"y":0,"width":0,"height":0,"n":)" +
                                       std::string(126, '[') + std::string(126, ']') + "}]";
    ASSERT_TRUE(read_ocr_regions(deep_enough).has_value()) << "127 levels are allowed";
    const std::string cases[] = {
        "",
        "{}",
        "null",
        "[] x",
        "[],",
        "[" + region + ",]",
        "[" + region + " " + region + "]",
        R"([{"text":"a","x":0,"y":0,"width":0,"height":0}])",
        R"([{"text":"a","confidence":1,"x":0,"x":0,"y":0,"width":0,"height":0}])",
        R"([{"text":"a","confidence":1,"x":null,"y":0,"width":0,"height":0}])",
        R"([{"text":"a","confidence":"1","x":0,"y":0,"width":0,"height":0}])",
        R"([{"text":1,"confidence":1,"x":0,"y":0,"width":0,"height":0}])",
        R"([{"text":"a","confidence":1,"x":[0],"y":0,"width":0,"height":0}])",
        R"([{"text":"a","confidence":true,"x":0,"y":0,"width":0,"height":0}])",
        "[1]",
        R"([["a",1,0,0,0]])",
        R"([["a",1,0,0,0,0,0]])",
        R"([["a",1,0,0,0,1e400]])",
        R"([["a",01,0,0,0,0]])",
        R"([["a",1.,0,0,0,0]])",
        R"([["a\x",1,0,0,0,0]])",
        R"([["\ud800",1,0,0,0,0]])",
        "[[\"a\n\",1,0,0,0,0]]",
        "[[\"\xff\",1,0,0,0,0]]",
        "[null]",
        "[" + region,
        one_level_more,
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(read_ocr_regions(text).has_value()) << text;
    }
}

TEST(OcrRegionReaderTest, ErrorsTellWhereReadingStopped) {
    const auto result = read_ocr_regions("[\n  [\"a\", 1, 0, 0, 0]\n]");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().position, (common::JsonPosition{2, 19}));
}

}  // namespace
}  // namespace vantorel::protocol
