#include "vantorel/shim_core/input_command.hpp"

#include <gtest/gtest.h>

namespace vantorel::shim {
namespace {

TEST(InputCommandTest, DecodesKnownKeysAndIgnoresOthers) {
    const auto capture = InputCommand::decode(R"({"command":"capture_screen","request_id":"r-1","extra":[1,{"a":2}]})");
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->command, "capture_screen");
    EXPECT_EQ(capture->request_id, "r-1");
    EXPECT_FALSE(capture->bundle_ids.has_value());

    const auto bundles = InputCommand::decode(R"({"command":"set_excluded_bundles","bundle_ids":["a.b","C.D"]})");
    ASSERT_TRUE(bundles.has_value());
    EXPECT_EQ(bundles->bundle_ids, (std::vector<std::string>{"a.b", "C.D"}));

    const auto nulls = InputCommand::decode(R"({"command":"stop","request_id":null,"bundle_ids":null})");
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->request_id.has_value());
    EXPECT_FALSE(nulls->bundle_ids.has_value());
}

TEST(InputCommandTest, RefusesTheWholeLine) {
    const std::vector<std::string> lines = {
        "",
        "   ",
        "not json",
        "[]",
        R"("stop")",
        R"({})",
        R"({"request_id":"x"})",
        R"({"command":null})",
        R"({"command":7})",
        R"({"command":"capture_screen","request_id":5})",
        R"({"command":"set_excluded_bundles","bundle_ids":"a.b"})",
        R"({"command":"set_excluded_bundles","bundle_ids":["a.b",1]})",
        R"({"command":"stop"} {"command":"stop"})",
        "{\"command\":\"st\xff\"}",
        std::string("{\"command\":\"stop\"}\0", 19),
    };
    for (const std::string& line : lines) {
        const auto decoded = InputCommand::decode(line);
        EXPECT_FALSE(decoded.has_value()) << line;
        if (!decoded) {
            EXPECT_FALSE(decoded.error().empty());
        }
    }
}

TEST(InputCommandTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string deep = R"({"command":"stop","x":)" + std::string(200000, '[');
    EXPECT_FALSE(InputCommand::decode(deep).has_value());
}

}  // namespace
}  // namespace vantorel::shim
