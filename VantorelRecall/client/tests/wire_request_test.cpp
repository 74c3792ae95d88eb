#include <limits>

#include <gtest/gtest.h>

#include "vantorel/recall_client/wire_request.hpp"

namespace vantorel::recall_client {
namespace {

std::string line_of(const WireRequest& request) {
    auto line = request.encodeLine();
    EXPECT_TRUE(line) << (line ? "" : line.error().description());
    return line ? std::string(line->view()) : std::string();
}

TEST(WireRequestTest, OnlyPresentFieldsAreWritten) {
    EXPECT_EQ(line_of(WireRequest("status")), "{\"type\":\"status\"}\n");

    WireRequest frame("read_gop_frame");
    frame.segmentID = "seg";
    frame.gopIndex = 65535;
    frame.gopMode = "exact";
    EXPECT_EQ(line_of(frame),
              "{\"type\":\"read_gop_frame\",\"segment_id\":\"seg\",\"index\":65535,\"mode\":\"exact\"}\n");

    WireRequest update("update_settings");
    update.exclusions.set(common::ExclusionKind::WebDomain, {});
    update.storageLimitBytes = std::numeric_limits<std::uint64_t>::max();
    update.recordAudio = false;
    EXPECT_EQ(line_of(update),
              "{\"type\":\"update_settings\",\"record_audio\":false,\"excluded_domains\":[],"
              "\"storage_limit_bytes\":18446744073709551615}\n");
}

TEST(WireRequestTest, AnEmptyPackListIsLeftOutButStillMakesADifferentRecord) {
    WireRequest absent("download_models");
    WireRequest empty("download_models");
    empty.packIDs = std::vector<std::string>{};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(line_of(absent), line_of(empty));
    EXPECT_EQ(line_of(empty), "{\"type\":\"download_models\"}\n");
    WireRequest some("download_models");
    some.packIDs = std::vector<std::string>{"asr", "ocr"};
    EXPECT_EQ(line_of(some), "{\"type\":\"download_models\",\"pack_ids\":[\"asr\",\"ocr\"]}\n");
}

TEST(WireRequestTest, TextsAreEscapedIntoOneLine) {
    WireRequest send("chat_send");
    send.message = "line one\nsaid \"hi\" \\ \x01 \u00e9";
    send.llmApiKey = common::SecureString("sk-\x7f");
    const std::string line = line_of(send);
    EXPECT_EQ(line,
              "{\"type\":\"chat_send\",\"llm_api_key\":\"sk-\x7f\","
              "\"message\":\"line one\\nsaid \\\"hi\\\" \\\\ \\u0001 \u00e9\"}\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(WireRequestTest, TextThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
    WireRequest ask("ask");
    ask.question = std::string("bad \xff byte");
    const auto line = ask.encodeLine();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().field, "question");
    EXPECT_EQ(line.error().description(), "the request's `question` is not valid UTF-8");
}

}  // namespace
}  // namespace vantorel::recall_client
