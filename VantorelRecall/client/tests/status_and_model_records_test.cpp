#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/recall_client/status_records.hpp"

namespace vantorel::recall_client {
namespace {

using testing::decoded;
using testing::expect_failures;

constexpr std::string_view kStatusReply =
    R"({"daemon_version":"0.1.0","protocol_version":12,"schema_version":18,"recording_state":"recording",
        "active_session_id":null})";

TEST(StatusRecordsTest, StatusDecodesItsStateStrictly) {
    const auto status = decoded<DaemonStatus>(kStatusReply);
    EXPECT_EQ(status, (DaemonStatus{"0.1.0", 12, 18, DaemonRecordingState::recording, std::nullopt, std::nullopt,
                                    std::nullopt}));
    EXPECT_EQ(encodeRecord(status).dump(),
              R"({"daemon_version":"0.1.0","protocol_version":12,"schema_version":18,"recording_state":"recording"})");
    EXPECT_EQ(decoded<DaemonStatus>(R"({"daemon_version":"0.1.0","protocol_version":12,"schema_version":18,
                                        "recording_state":"failed","active_session_id":"s","last_error":"disk full"})")
                  .lastError,
              "disk full");
    expect_failures<DaemonStatus>({
        {R"({"daemon_version":"0.1.0","protocol_version":12,"schema_version":18,"recording_state":"paused"})",
         "recording_state"},
        {R"({"daemon_version":"0.1.0","schema_version":18,"recording_state":"idle"})", "protocol_version"},
        {R"({"daemon_version":"0.1.0","protocol_version":12,"schema_version":18,"recording_state":"idle",
            "host_build":7})",
         "host_build"},
    });
}

TEST(StatusRecordsTest, RecordingRepliesReadEveryKeyAsOptional) {
    const auto empty = decoded<RecordStartResult>("{}");
    EXPECT_EQ(empty, RecordStartResult{});
    EXPECT_EQ(empty.effectiveSessionId(), std::nullopt);
    EXPECT_EQ(decoded<RecordStopResult>("{}"), RecordStopResult{});
    EXPECT_EQ(decoded<RecordStartResult>(R"({"session_id":"b"})").effectiveSessionId(), "b");
    EXPECT_EQ(
        decoded<RecordStartResult>(R"({"session":{"id":"a","started_at_ms":1},"session_id":"b"})").effectiveSessionId(),
        "a");
    expect_failures<RecordStartResult>({{R"({"session":{"id":"a"}})", "session.started_at_ms"}});
}

TEST(StatusRecordsTest, PauseAndShutdownReplies) {
    EXPECT_FALSE(decoded<CapturePauseResult>(R"({"capture_paused":false})").capturePaused);
    EXPECT_EQ(decoded<DaemonShutdownResult>(R"({"stopping":true})"), (DaemonShutdownResult{true, std::nullopt}));
    EXPECT_EQ(decoded<DaemonShutdownResult>(R"({"stopping":true,"pid":4321,"extra":1})"),
              (DaemonShutdownResult{true, 4321}));
    expect_failures<CapturePauseResult>({{"{}", "capture_paused"}});
    expect_failures<DaemonShutdownResult>({{R"({"stopping":true,"pid":2147483648})", "pid"}});
}

TEST(ModelRecordsTest, DownloadFractionAndPercent) {
    const struct {
        std::uint64_t bytes;
        std::optional<std::uint64_t> expected;
        std::optional<double> fraction;
        std::optional<std::int64_t> percent;
    } cases[] = {
        {500, std::nullopt, std::nullopt, std::nullopt},
        {500, 0, std::nullopt, std::nullopt},
        {1500, 1000, 1.0, 100},
        {999, 1000, 0.999, 99},
        {0, 1000, 0.0, 0},
        {29, 100, 0.29, 28},  // 0.29 * 100 is just below 29
    };
    for (const auto& [bytes, expected, fraction, percent] : cases) {
        const ModelDownloadProgress progress{.pack_id = "p", .bytes = bytes, .expected_bytes = expected};
        EXPECT_EQ(progress.fraction(), fraction) << bytes;
        EXPECT_EQ(progress.percent(), percent) << bytes;
    }
}

TEST(ModelRecordsTest, DownloadDefaultsAndActivity) {
    const auto progress = decoded<ModelDownloadProgress>(R"({"pack_id":"p","bytes":5})");
    EXPECT_EQ(progress, (ModelDownloadProgress{.pack_id = "p", .bytes = 5}));
    EXPECT_TRUE(progress.is_active());
    EXPECT_FALSE(progress.is_paused());
    const auto paused = decoded<ModelDownloadProgress>(R"({"pack_id":"p","bytes":5,"state":"paused"})");
    EXPECT_TRUE(paused.is_paused());
    EXPECT_FALSE(paused.is_active());
    EXPECT_TRUE(decoded<ModelDownloadProgress>(R"({"pack_id":"p","bytes":5,"state":"verifying"})").is_active());
    expect_failures<ModelDownloadProgress>({{R"({"bytes":5})", "pack_id"}, {R"({"pack_id":"p"})", "bytes"}});
}

TEST(ModelRecordsTest, PackStateDefaultsFollowPresence) {
    constexpr std::string_view pack = R"({"id":"ocr","name":"OCR","capability":"ocr","path":"/m","bytes":10,
        "required":true,"present":)";
    EXPECT_EQ(decoded<ModelPack>(std::string(pack) + "true}").state, ModelPackState::Ready);
    EXPECT_EQ(decoded<ModelPack>(std::string(pack) + "false}").state, ModelPackState::NotDownloaded);
    EXPECT_EQ(decoded<ModelPack>(std::string(pack) + R"(false,"state":"in_use"})").state, ModelPackState::InUse);
    expect_failures<ModelPack>({{std::string(pack) + R"(true,"bytes":-1})", "bytes"}});
}

TEST(ModelRecordsTest, OneBadPackFailsTheLibrary) {
    const auto library = decoded<ModelLibrary>(R"({"directory":"/m","packs":[
        {"id":"a","name":"A","capability":"asr","path":"/a","present":true,"bytes":10,"required":true},
        {"id":"b","name":"B","capability":"llm","path":"/b","present":false,"bytes":0,"required":false},
        {"id":"c","name":"C","capability":"ocr","path":"/c","present":true,"bytes":5,"required":false}]})");
    EXPECT_EQ(library.installed_bytes(), 15U);
    EXPECT_EQ(library.download, std::nullopt);
    expect_failures<ModelLibrary>({
        {R"({"directory":"/m","packs":[
            {"id":"a","name":"A","capability":"asr","path":"/a","present":true,"bytes":10,"required":true},
            {"id":"b","name":"B","capability":"llm","path":"/b","present":true,"bytes":1,"required":true,
             "state":"queued"}]})",
         "packs[1].state"},
        {R"({"directory":"/m","packs":[],"download":{"pack_id":"p","bytes":1,"state":"stalled"}})", "download.state"},
    });
}

TEST(ModelRecordsTest, JobsKeepTheirStateAsText) {
    const auto jobs = decoded<std::vector<ModelJob>>(R"([{"id":"j","capability":"ocr","adapter":"native",
        "state":"cancelled","attempts":1,"max_attempts":3,"created_at_ms":1,"updated_at_ms":2,"output":null}])");
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(jobs[0].state, "cancelled");
    expect_failures<std::vector<ModelJob>>({
        {R"([{"id":"j","capability":"ocr","adapter":"native","state":"done","created_at_ms":1,"updated_at_ms":2}])",
         "[0].attempts"},
    });
}

}  // namespace
}  // namespace vantorel::recall_client
