#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall_client {
namespace {

using testing::decoded;
using testing::expect_failures;

TEST(RecallMomentTest, MissingAndNullKeysTakeTheirDefaults) {
    for (const auto* json : {R"({"id":"m1","session_id":"s1","captured_at_ms":5})",
                             R"({"id":"m1","session_id":"s1","captured_at_ms":5,"is_favorite":null,
                                 "still_origin":null,"gop":null,"ocr_text":null})"}) {
        const auto moment = decoded<RecallMoment>(json);
        EXPECT_EQ(moment, (RecallMoment{.id = "m1", .session_id = "s1", .captured_at_ms = 5})) << json;
        EXPECT_FALSE(moment.is_favorite);
        EXPECT_EQ(moment.still_origin, "capture");
        EXPECT_EQ(displayCacheKey(moment), "m1");
        EXPECT_EQ(previewCacheKey(moment), "m1");
    }
}

TEST(RecallMomentTest, StillKeysPreferThePackedFrameOverTheImageArtifact) {
    const auto still = decoded<RecallMoment>(R"({"id":"m","session_id":"s","captured_at_ms":1,
        "image_artifact_id":"a7"})");
    EXPECT_EQ(displayCacheKey(still), "a7");
    EXPECT_EQ(previewCacheKey(still), "a7");

    const auto packed = decoded<RecallMoment>(R"({"id":"m","session_id":"s","captured_at_ms":1,
        "image_artifact_id":"a7","gop":{"segment_id":"seg","index":7,"keyframe_index":0,"frame_count":30,
        "codec":"av01"}})");
    EXPECT_EQ(displayCacheKey(packed), "gop:seg#7");
    EXPECT_EQ(previewCacheKey(packed), "gop-poster:seg#0");
}

TEST(RecallMomentTest, AMalformedPackedFrameFailsTheMomentAndItsList) {
    expect_failures<RecallMoment>({
        {R"({"session_id":"s","captured_at_ms":1})", "id"},
        {R"({"id":"m","session_id":"s","captured_at_ms":1.5})", "captured_at_ms"},
        {R"({"id":"m","session_id":"s","captured_at_ms":1,"is_favorite":"yes"})", "is_favorite"},
        {R"({"id":"m","session_id":"s","captured_at_ms":1,"gop":{"segment_id":"g","index":1,"keyframe_index":0,
            "frame_count":2}})",
         "gop.codec"},
        {R"({"id":"m","session_id":"s","captured_at_ms":1,"gop":{"segment_id":"g","index":65536,
            "keyframe_index":0,"frame_count":2,"codec":"av01"}})",
         "gop.index"},
        {R"({"id":"m","session_id":"s","captured_at_ms":1,"gop":{"segment_id":"g","index":-1,
            "keyframe_index":0,"frame_count":2,"codec":"av01"}})",
         "gop.index"},
    });
    expect_failures<std::vector<RecallMoment>>({
        {R"([{"id":"a","session_id":"s","captured_at_ms":1},
             {"id":"b","session_id":"s","captured_at_ms":1,"gop":{"segment_id":"g"}}])",
         "[1].gop.index"},
    });
}

TEST(RecallMomentTest, ATranscriptIsVisibleWhenSomethingRemainsAfterTrimming) {
    const struct {
        std::optional<std::string> transcript;
        bool visible;
    } cases[] = {
        {std::nullopt, false},
        {" \t\n\r\u00a0\u2028\u3000", false},
        {"  x  ", true},
        {"\u200b", true},  // a zero-width space is not white space
    };
    for (const auto& [transcript, visible] : cases) {
        RecallMoment moment;
        moment.transcript_text = transcript;
        EXPECT_EQ(hasVisibleTranscript(moment), visible) << transcript.value_or("<none>");
    }
}

TEST(RecallRecordsTest, ListsAndFlagsFallBackWhenMissingOrNull) {
    EXPECT_TRUE(decoded<OcrEvidence>(R"({"moment_id":"m","text":"t"})").regions.empty());
    EXPECT_TRUE(decoded<OcrEvidence>(R"({"moment_id":"m","text":"t","regions":null})").regions.empty());
    EXPECT_EQ(decoded<AskAnswer>(R"({"answer":"a"})"), (AskAnswer{"a", {}, false}));
    EXPECT_EQ(decoded<HistoryClearResult>(R"({"deleted":3})"), (HistoryClearResult{3, std::nullopt}));
    expect_failures<OcrEvidence>({
        {R"({"moment_id":"m","text":"t","regions":[{"text":"x","confidence":1,"x":0,"y":0,"width":1}]})",
         "regions[0].height"},
        {R"({"moment_id":"m","text":"t","regions":{}})", "regions"},
    });
    expect_failures<AskAnswer>({{R"({"answer":"a","citations":[{"moment_id":"m"}]})", "citations[0].captured_at_ms"}});
}

// The daemon widens a region's 32-bit numbers to 64 bits on the wire; they read back as the same
// 32-bit numbers, and one beyond that range is refused.
TEST(RecallRecordsTest, RegionNumbersReadBackAsTheDaemonsThirtyTwoBits) {
    EXPECT_EQ(decoded<OcrRegion>(R"({"text":"Total","confidence":0.8999999761581421,"x":0.10000000149011612,
        "y":0.25,"width":0.3330000042915344,"height":1})"),
              (OcrRegion{"Total", 0.9F, 0.1F, 0.25F, 0.333F, 1.0F}));
    expect_failures<OcrRegion>({
        {R"({"text":"t","confidence":1,"x":1e39,"y":0,"width":1,"height":1})", "x"},
        {R"({"text":"t","confidence":1,"x":0,"y":-1e39,"width":1,"height":1})", "y"},
    });
}

TEST(RecallRecordsTest, IdentitiesOfHitsAndCitations) {
    const auto hit = decoded<RecallSearchHit>(
        R"({"moment_id":"m1","session_id":"s","captured_at_ms":1,"source":"ocr","text":"t","score":0.5})");
    EXPECT_EQ(searchHitId(hit), "m1:ocr");
    const AskCitation citation{"m1", 42, "label", "excerpt"};
    EXPECT_EQ(citationId(citation), "m1:42");
    EXPECT_EQ(citationId(AskCitation{"m1", -42, "", ""}), "m1:-42");
    EXPECT_EQ(asSearchHit(citation), (RecallSearchHit{"m1", "", 42, "ask", "excerpt", 1.0F}));
}

TEST(RecallRecordsTest, ArtifactMetaTakesTheFrameKeysWhenGiven) {
    EXPECT_EQ(decoded<ArtifactMeta>(R"({"id":"a","content_type":"image/jpeg","byte_length":9,"codec":"av01",
        "gop_index":3,"keyframe_index":0})"),
              (ArtifactMeta{"a", "image/jpeg", 9, "av01", 3, 0}));
    EXPECT_EQ(decoded<ArtifactMeta>(R"({"id":"a","content_type":"image/jpeg","byte_length":9})"),
              (ArtifactMeta{"a", "image/jpeg", 9}));
}

TEST(RecallRecordsTest, HistoryScopeReadsOnlyItsThreeTexts) {
    EXPECT_EQ(decoded<HistoryScope>(R"("last_hour")"), HistoryScope::lastHour);
    EXPECT_EQ(testing::failing_path<HistoryScope>(R"("yesterday")"), "");
    EXPECT_EQ(rawValue(HistoryScope::today), "today");
    EXPECT_EQ(fromRawValue<HistoryScope>("All"), std::nullopt);
}

// As the daemon writes it: in its key order, with null for the fields it writes as null.
TEST(RecallRecordsTest, EncodingWritesAMomentAsTheDaemonDoes) {
    const RecallMoment moment{.id = "m", .session_id = "s", .captured_at_ms = 1, .url = "https://x"};
    EXPECT_EQ(encodeRecord(moment).dump(),
              R"({"id":"m","session_id":"s","captured_at_ms":1,"is_favorite":false,"ocr_text":null,)"
              R"("transcript_text":null,"audio_artifact_id":null,"audio_started_at_ms":null,)"
              R"("accessibility_artifact_id":null,"application_name":null,"bundle_identifier":null,)"
              R"("url":"https://x","still_origin":"capture"})");
}

}  // namespace
}  // namespace vantorel::recall_client
