#include "vantorel/protocol/response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {
namespace {

TEST(ResponseTest, EnvelopeLines) {
    JsonValue unordered = JsonValue::object();
    unordered["zeta"] = 1;
    unordered["alpha"] = JsonValue::object({{"b", true}, {"a", nullptr}});

    const struct {
        Response response;
        std::string line;
    } cases[] = {
        {Response::success(std::vector<Session>{}), "{\"protocol_version\":12,\"ok\":true,\"data\":[]}\n"},
        {Response::success(unordered),
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"alpha\":{\"a\":null,\"b\":true},\"zeta\":1}}\n"},
        {Response::success(JsonValue::object()), "{\"protocol_version\":12,\"ok\":true,\"data\":{}}\n"},
        {Response::success_written(std::make_shared<const std::string>(R"({"a":[1,"x"]})")),
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"a\":[1,\"x\"]}}\n"},
        {Response::failure("moment not found"),
         "{\"protocol_version\":12,\"ok\":false,\"error\":\"moment not found\",\"error_code\":\"failed\"}\n"},
        {Response::failure(""), "{\"protocol_version\":12,\"ok\":false,\"error\":\"\",\"error_code\":\"failed\"}\n"},
        {Response::failure("too long", contract::ErrorCode::TimelineTooLong),
         "{\"protocol_version\":12,\"ok\":false,\"error\":\"too long\",\"error_code\":\"timeline_too_long\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.response.to_line(), c.line);
    }
}

TEST(ResponseTest, StringsEscapeOnlyQuotesBackslashesAndControls) {
    const std::string text = std::string("q\"b\\s/\b\f\n\r\t") + '\x01' + '\x1f' + "é中😀" + '\x7f';
    EXPECT_EQ(Response::failure(text).to_line(),
              "{\"protocol_version\":12,\"ok\":false,\"error\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001fé中😀\x7f\","
              "\"error_code\":\"failed\"}\n");
}

TEST(ResponseTest, IllFormedUtf8IsReplacedSoTheLineStaysValid) {
    EXPECT_EQ(Response::failure("a\xff"
                                "b\xe4\xb8")
                  .to_line(),
              "{\"protocol_version\":12,\"ok\":false,\"error\":\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\",\"error_code\":\"failed\"}\n");
}

TEST(ResponseTest, NumbersTakeTheirShortestExactForm) {
    JsonValue data = JsonValue::object();
    data["f32"] = 0.9F;
    data["f64"] = 0.1;
    data["whole"] = 2.0;
    data["tiny"] = 5e-324;
    data["nan"] = std::nan("");
    data["inf"] = -std::numeric_limits<double>::infinity();
    data["i64"] = std::numeric_limits<std::int64_t>::min();
    data["u64"] = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(to_compact_json(data),
              "{\"f32\":0.8999999761581421,\"f64\":0.1,\"i64\":-9223372036854775808,\"inf\":null,\"nan\":null,"
              "\"tiny\":5e-324,\"u64\":18446744073709551615,\"whole\":2}");
}

TEST(ResponseTest, RecordDataKeysAreSortedAtEveryDepth) {
    const ArtifactMeta meta{.id = "a1",
                            .content_type = "video/x-ivf; codec=av01",
                            .byte_length = 7,
                            .codec = "av01",
                            .gop_index = 3,
                            .keyframe_index = 0};
    EXPECT_EQ(Response::success(std::vector<ArtifactMeta>{meta}).to_line(),
              "{\"protocol_version\":12,\"ok\":true,\"data\":[{\"byte_length\":7,\"codec\":\"av01\","
              "\"content_type\":\"video/x-ivf; codec=av01\",\"gop_index\":3,\"id\":\"a1\",\"keyframe_index\":0}]}\n");
}

TEST(ResponseTest, HeaderLineAnnouncesThePayloadLength) {
    const struct {
        std::string id;
        std::size_t size;
        std::string line;
    } cases[] = {
        {"0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 48213,
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"byte_length\":48213,\"content_type\":\"image/jpeg\","
         "\"id\":\"0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b\"}}\n"},
        {"", 0,
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"byte_length\":0,\"content_type\":\"image/"
         "jpeg\",\"id\":\"\"}}\n"},
        {"x\"y\nz\x02", 1,
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"byte_length\":1,\"content_type\":\"image/jpeg\","
         "\"id\":\"x\\\"y\\nz\\u0002\"}}\n"},
        {"still-é", 2,
         "{\"protocol_version\":12,\"ok\":true,\"data\":{\"byte_length\":2,\"content_type\":\"image/"
         "jpeg\",\"id\":\"still-é\"}}\n"},
    };
    for (const auto& c : cases) {
        const ArtifactPayload payload{c.id, "image/jpeg", common::SecureBuffer(c.size)};
        const auto line = header_line(payload);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
        EXPECT_EQ(payload.bytes.size(), c.size) << "header_line must not consume the payload";
    }
}

struct Unconvertible {};
void to_json(JsonValue&, const Unconvertible&) {
    throw std::runtime_error("cannot convert");
}

TEST(ResponseTest, ARecordThatCannotBeConvertedIsAFailure) {
    EXPECT_EQ(Response::success(Unconvertible{}).to_line(),
              "{\"protocol_version\":12,\"ok\":false,\"error\":\"could not encode the reply: cannot convert\","
              "\"error_code\":\"failed\"}\n");
}

}  // namespace
}  // namespace vantorel::protocol
