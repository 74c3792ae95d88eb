// The agent tools' indented text: field order, two-space layout, 32-bit floats in 32-bit form.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {
namespace {

TEST(IndentedTextTest, MomentKeepsFieldOrderAndNesting) {
    const Moment moment{.id = "m1",
                        .session_id = "s1",
                        .captured_at_ms = -5,
                        .is_favorite = false,
                        .ocr_text = "line\none",
                        .window_title = "Inbox",
                        .gop = GopRef{.segment_id = "g1", .index = 2, .keyframe_index = 0, .frame_count = 0}};
    EXPECT_EQ(to_indented_json(moment),
              "{\n"
              "  \"id\": \"m1\",\n"
              "  \"session_id\": \"s1\",\n"
              "  \"captured_at_ms\": -5,\n"
              "  \"is_favorite\": false,\n"
              "  \"ocr_text\": \"line\\none\",\n"
              "  \"transcript_text\": null,\n"
              "  \"audio_artifact_id\": null,\n"
              "  \"audio_started_at_ms\": null,\n"
              "  \"accessibility_artifact_id\": null,\n"
              "  \"application_name\": null,\n"
              "  \"bundle_identifier\": null,\n"
              "  \"window_title\": \"Inbox\",\n"
              "  \"gop\": {\n"
              "    \"segment_id\": \"g1\",\n"
              "    \"index\": 2,\n"
              "    \"keyframe_index\": 0,\n"
              "    \"frame_count\": 0,\n"
              "    \"codec\": \"av01\"\n"
              "  },\n"
              "  \"still_origin\": \"capture\"\n"
              "}");
}

TEST(IndentedTextTest, FloatsKeepTheirShortest32BitForm) {
    const OcrEvidence evidence{
        "m1", "Total", {{"Total", 0.9F, 0.1F, 0.0F, 1.0F, std::numeric_limits<float>::infinity()}}};
    EXPECT_EQ(to_indented_json(evidence),
              "{\n"
              "  \"moment_id\": \"m1\",\n"
              "  \"text\": \"Total\",\n"
              "  \"regions\": [\n"
              "    {\n"
              "      \"text\": \"Total\",\n"
              "      \"confidence\": 0.9,\n"
              "      \"x\": 0.1,\n"
              "      \"y\": 0,\n"
              "      \"width\": 1,\n"
              "      \"height\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    const std::vector<SearchHit> hits{{"", "s", 3, "transcript", "t", 0.9F}};
    EXPECT_EQ(to_indented_json(std::span<const SearchHit>(hits)),
              "[\n"
              "  {\n"
              "    \"moment_id\": \"\",\n"
              "    \"session_id\": \"s\",\n"
              "    \"captured_at_ms\": 3,\n"
              "    \"source\": \"transcript\",\n"
              "    \"text\": \"t\",\n"
              "    \"score\": 0.9\n"
              "  }\n"
              "]");
}

TEST(IndentedTextTest, EmptyListsAndOmittedKeys) {
    const std::vector<ActivitySpan> spans{{.start_ms = 1, .end_ms = 2, .duration_ms = 1}};
    EXPECT_EQ(to_indented_json(std::span<const Memory>()), "[]");
    EXPECT_EQ(to_indented_json(std::span<const ActivitySpan>(spans)),
              "[\n"
              "  {\n"
              "    \"start_ms\": 1,\n"
              "    \"end_ms\": 2,\n"
              "    \"duration_ms\": 1,\n"
              "    \"moment_ids\": []\n"
              "  }\n"
              "]");
    EXPECT_EQ(to_indented_json(OcrEvidence{"m1", "", {}}), "{\n  \"moment_id\": \"m1\",\n  \"text\": \"\"\n}");
}

TEST(IndentedTextTest, AccessibilityDigestIsLaidOutWithSortedKeys) {
    JsonValue digest = JsonValue::object();
    digest["sufficient"] = true;
    digest["headings"] = JsonValue::array({"Inbox"});
    digest["compact"] = "app: Mail";
    digest["url"] = nullptr;
    digest["visible_text"] = JsonValue::array();
    EXPECT_EQ(to_indented_json(AxEvidence{"m1", digest, std::nullopt}),
              "{\n"
              "  \"moment_id\": \"m1\",\n"
              "  \"digest\": {\n"
              "    \"compact\": \"app: Mail\",\n"
              "    \"headings\": [\n"
              "      \"Inbox\"\n"
              "    ],\n"
              "    \"sufficient\": true,\n"
              "    \"url\": null,\n"
              "    \"visible_text\": []\n"
              "  }\n"
              "}");
    EXPECT_EQ(to_indented_json(AxEvidence{"m1", JsonValue::object(), "{}"}),
              "{\n  \"moment_id\": \"m1\",\n  \"digest\": {},\n  \"tree_json\": \"{}\"\n}");
}

}  // namespace
}  // namespace vantorel::protocol
