// Reply data of every record: which optional fields are left out and which are written as null,
// and the sorted key order on the wire.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "vantorel/protocol/chat_records.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/protocol/record_text.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/protocol/settings_records.hpp"
#include "vantorel/protocol/status_records.hpp"

namespace vantorel::protocol {
namespace {

template <class Record>
std::string data_of(const Record& record) {
    return to_compact_json(*Response::success(record).data);
}

Moment full_moment() {
    return Moment{.id = "m1",
                  .session_id = "s1",
                  .captured_at_ms = 1700000000123,
                  .image_artifact_id = "img",
                  .is_favorite = true,
                  .ocr_text = "ocr",
                  .transcript_text = "speech",
                  .audio_artifact_id = "aud",
                  .audio_started_at_ms = 1699999990000,
                  .accessibility_artifact_id = "ax",
                  .application_name = "Terminal",
                  .bundle_identifier = "org.gnome.Terminal",
                  .window_title = "~",
                  .url = "https://example.org/",
                  .document = "/tmp/notes.txt",
                  .gop = GopRef{.segment_id = "g1", .index = 4, .keyframe_index = 0, .frame_count = 30},
                  .still_origin = "capture"};
}

TEST(RecallRecordsTest, ReplyData) {
    const Moment bare{.id = "m2", .session_id = "s1", .captured_at_ms = 5};
    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        {data_of(Session{"s1", 10, std::nullopt}), R"({"ended_at_ms":null,"id":"s1","started_at_ms":10})"},
        {data_of(Session{"s1", 10, 20}), R"({"ended_at_ms":20,"id":"s1","started_at_ms":10})"},
        {data_of(full_moment()),
         R"({"accessibility_artifact_id":"ax","application_name":"Terminal","audio_artifact_id":"aud",)"
         R"("audio_started_at_ms":1699999990000,"bundle_identifier":"org.gnome.Terminal","captured_at_ms":1700000000123,)"
         R"("document":"/tmp/notes.txt","gop":{"codec":"av01","frame_count":30,"index":4,"keyframe_index":0,"segment_id":"g1"},)"
         R"("id":"m1","image_artifact_id":"img","is_favorite":true,"ocr_text":"ocr","session_id":"s1",)"
         R"("still_origin":"capture","transcript_text":"speech","url":"https://example.org/","window_title":"~"})"},
        {data_of(bare),
         R"({"accessibility_artifact_id":null,"application_name":null,"audio_artifact_id":null,"audio_started_at_ms":null,)"
         R"("bundle_identifier":null,"captured_at_ms":5,"id":"m2","is_favorite":false,"ocr_text":null,"session_id":"s1",)"
         R"("still_origin":"capture","transcript_text":null})"},
        {data_of(std::vector<SearchHit>{{"", "s1", 7, "ocr", "hello", 0.9F}}),
         R"([{"captured_at_ms":7,"moment_id":"","score":0.8999999761581421,"session_id":"s1","source":"ocr","text":"hello"}])"},
        {data_of(OcrEvidence{"m1", "text", {}}), R"({"moment_id":"m1","text":"text"})"},
        {data_of(OcrEvidence{"m1", "Hi", {{"Hi", 0.5F, 0.25F, 1.0F, 0.125F, 0.0F}}}),
         R"({"moment_id":"m1","regions":[{"confidence":0.5,"height":0,"text":"Hi","width":0.125,"x":0.25,"y":1}],"text":"Hi"})"},
        {data_of(AxEvidence{"m1", JsonValue::object({{"window_title", nullptr}, {"compact", "x"}}), std::nullopt}),
         R"({"digest":{"compact":"x","window_title":null},"moment_id":"m1"})"},
        {data_of(AxEvidence{"m1", std::nullopt, "{\"role\":\"window\"}"}),
         R"({"moment_id":"m1","tree_json":"{\"role\":\"window\"}"})"},
        {data_of(ActivitySpan{.start_ms = 1, .end_ms = 3, .duration_ms = 2}),
         R"({"duration_ms":2,"end_ms":3,"moment_ids":[],"start_ms":1})"},
        {data_of(ActivitySpan{.start_ms = 1, .end_ms = 3, .duration_ms = 2, .url = "u", .moment_ids = {"a", "b"}}),
         R"({"duration_ms":2,"end_ms":3,"moment_ids":["a","b"],"start_ms":1,"url":"u"})"},
        {data_of(Memory{.id = "e1", .start_ms = 1, .end_ms = 2, .summary = "Read mail", .fingerprint = "ab"}),
         R"({"end_ms":2,"fingerprint":"ab","id":"e1","start_ms":1,"summary":"Read mail"})"},
        {data_of(Memory{.id = "e1",
                        .start_ms = 1,
                        .end_ms = 2,
                        .moment_id = "m1",
                        .application_name = "Mail",
                        .summary = "s",
                        .fingerprint = "f"}),
         R"({"application_name":"Mail","end_ms":2,"fingerprint":"f","id":"e1","moment_id":"m1","start_ms":1,"summary":"s"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.data, c.expected);
}

// Timeline listings write moments straight to text; the bytes must be the reply data's own.
TEST(RecallRecordsTest, MomentWrittenDirectlyIsItsReplyData) {
    Moment awkward = full_moment();
    awkward.ocr_text = std::string("quote \" back\\slash\ttab\nline \x01 bad \xff\xfe utf-8 \xe4\xbd\xa0");
    awkward.gop->index = 65535;
    awkward.captured_at_ms = -1;
    const Moment bare{.id = "m2", .session_id = "s1", .captured_at_ms = 5};
    for (const Moment& moment : {full_moment(), awkward, bare}) {
        std::string direct = "prefix";
        append_compact_json(direct, moment);
        EXPECT_EQ(direct, "prefix" + data_of(moment));
    }
}

// A search writes its hits straight to text too.
TEST(RecallRecordsTest, SearchHitsWrittenDirectlyAreTheirReplyData) {
    const SearchHit awkward{"", "s\"1", -1, "transcript", "tab\there \x01 bad \xff utf-8 \xe4\xbd\xa0", 0.1F};
    const SearchHit unscored{"m", "s", 0, "window", "t", std::numeric_limits<float>::quiet_NaN()};
    const SearchHit large{"m2", "s", 1700000000123, "ocr", std::string(5000, 'x'), 1e-30F};
    for (const auto& hits : {std::vector<SearchHit>{}, std::vector<SearchHit>{awkward},
                             std::vector<SearchHit>{unscored, large, awkward}}) {
        std::string direct = "prefix";
        append_compact_json(direct, std::span<const SearchHit>(hits));
        EXPECT_EQ(direct, "prefix" + data_of(hits));
    }
}

TEST(RecallRecordsTest, NonFiniteScoreIsNull) {
    EXPECT_EQ(data_of(SearchHit{"m", "s", 0, "window", "t", std::numeric_limits<float>::quiet_NaN()}),
              R"({"captured_at_ms":0,"moment_id":"m","score":null,"session_id":"s","source":"window","text":"t"})");
}

TEST(SettingsRecordsTest, ReplyData) {
    const AppSettings minimal{.data_dir = "/d",
                              .model_dir = "/m",
                              .record_audio = true,
                              .capture_interval_seconds = 2,
                              .storage_limit_bytes = 1000,
                              .llm_provider = LlmProvider::MlxLocal,
                              .ui_language = "auto",
                              .summary_language = "auto"};
    AppSettings full = minimal;
    full.exclusion_rules.replace(common::ExclusionKind::Application, std::vector<std::string>{"org.example.Editor"});
    full.protected_bundle_ids = {"dev.vantorel.app"};
    full.exclusion_rules.replace(common::ExclusionKind::WebDomain, std::vector<std::string>{"bank.example"});
    full.llm_provider = LlmProvider::OpenAiCompatible;
    full.llm_base_url = "http://127.0.0.1:8080/v1";
    full.llm_model = "qwen";
    full.llm_api_key_set = true;
    full.language_options = {{"en", "English", "English"}};
    full.model_download_endpoint = "https://mirror.example";

    ModelDownloadProgress progress{
        .pack_id = "ocr", .state = ModelPackState::Downloading, .bytes = 5, .completed_files = 1, .total_files = 3};
    const ModelPack pack{.id = "p",
                         .name = "P",
                         .capability = "llm",
                         .path = "/m/p",
                         .present = false,
                         .state = ModelPackState::NotDownloaded,
                         .bytes = 0,
                         .required = true,
                         .expected_bytes = 0};

    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        {data_of(minimal),
         R"({"capture_interval_seconds":2,"data_dir":"/d","language_options":[],"llm_api_key_set":false,)"
         R"("llm_provider":"mlx_local","model_dir":"/m","record_audio":true,"storage_limit_bytes":1000,)"
         R"("summary_language":"auto","ui_language":"auto"})"},
        {data_of(full),
         R"({"capture_interval_seconds":2,"data_dir":"/d","excluded_bundle_ids":["org.example.Editor"],)"
         R"("excluded_domains":["bank.example"],"language_options":[{"code":"en","english_name":"English","native_name":"English"}],)"
         R"("llm_api_key_set":true,"llm_base_url":"http://127.0.0.1:8080/v1","llm_model":"qwen",)"
         R"("llm_provider":"openai_compatible","model_dir":"/m","model_download_endpoint":"https://mirror.example",)"
         R"("protected_bundle_ids":["dev.vantorel.app"],"record_audio":true,"storage_limit_bytes":1000,)"
         R"("summary_language":"auto","ui_language":"auto"})"},
        {data_of(LlmEndpointStatus{false, {}, std::nullopt, "connection refused", "http://127.0.0.1:11434"}),
         R"({"default_base_url":"http://127.0.0.1:11434","error":"connection refused","models":[],"reachable":false})"},
        {data_of(LlmEndpointStatus{true, {{"q:7b", "Qwen"}}, "q:7b", std::nullopt, "u"}),
         R"({"default_base_url":"u","models":[{"id":"q:7b","name":"Qwen"}],"reachable":true,"recommended_model":"q:7b"})"},
        {data_of(pack),
         R"({"bytes":0,"capability":"llm","expected_bytes":0,"id":"p","name":"P","path":"/m/p","present":false,)"
         R"("required":true,"state":"not_downloaded"})"},
        {data_of(ModelLibrary{"/m", {}, std::nullopt}), R"({"directory":"/m","packs":[]})"},
        {data_of(ModelLibrary{"/m", {}, progress}),
         R"({"directory":"/m","download":{"bytes":5,"completed_files":1,"pack_id":"ocr","state":"downloading",)"
         R"("total_files":3},"packs":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.data, c.expected);

    progress.queued_pack_ids = {"asr"};
    progress.expected_bytes = 10;
    progress.error = "disk full";
    progress.state = ModelPackState::Failed;
    EXPECT_EQ(data_of(progress),
              R"({"bytes":5,"completed_files":1,"error":"disk full","expected_bytes":10,"pack_id":"ocr",)"
              R"("queued_pack_ids":["asr"],"state":"failed","total_files":3})");
}

TEST(SettingsRecordsTest, PackStatesWriteTheirWireNames) {
    const std::pair<ModelPackState, std::string_view> cases[] = {
        {ModelPackState::NotDownloaded, "not_downloaded"},
        {ModelPackState::Downloading, "downloading"},
        {ModelPackState::Verifying, "verifying"},
        {ModelPackState::Paused, "paused"},
        {ModelPackState::Ready, "ready"},
        {ModelPackState::InUse, "in_use"},
        {ModelPackState::Failed, "failed"},
        {ModelPackState::Incompatible, "incompatible"},
    };
    for (const auto& [state, name] : cases) EXPECT_EQ(JsonValue(state), JsonValue(std::string(name)));
}

TEST(ChatRecordsTest, ReplyData) {
    const Conversation conversation{"c1", "Standup", 1, 2, 3};
    const ConversationMessage user{
        .id = "u1", .conversation_id = "c1", .role = "user", .content = "hi", .created_at_ms = 9};
    const ConversationMessage assistant{.id = "a1",
                                        .conversation_id = "c1",
                                        .role = "assistant",
                                        .content = "hello",
                                        .tool_log = "[]",
                                        .reasoning = "r",
                                        .status = "complete",
                                        .usage_json = R"({"prompt_tokens":5})",
                                        .created_at_ms = 10};
    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        {data_of(AskAnswer{"none", {}, true}), R"({"answer":"none","citations":[],"model_missing":true})"},
        {data_of(AskAnswer{"a", {{"m1", 5, "10:00", "quote"}}, false}),
         R"({"answer":"a","citations":[{"captured_at_ms":5,"excerpt":"quote","label":"10:00","moment_id":"m1"}],"model_missing":false})"},
        {data_of(std::vector<Conversation>{}), "[]"},
        {data_of(user), R"({"content":"hi","conversation_id":"c1","created_at_ms":9,"id":"u1","role":"user"})"},
        {data_of(ChatThread{conversation, {assistant}}),
         R"({"conversation":{"created_at_ms":1,"id":"c1","message_count":3,"title":"Standup","updated_at_ms":2},)"
         R"("messages":[{"content":"hello","conversation_id":"c1","created_at_ms":10,"id":"a1","reasoning":"r",)"
         R"("role":"assistant","status":"complete","tool_log":"[]","usage_json":"{\"prompt_tokens\":5}"}]})"},
        {data_of(ChatReply{conversation, "ans", "u1", "a1", std::nullopt, false}),
         R"({"answer":"ans","assistant_message_id":"a1","conversation":{"created_at_ms":1,"id":"c1","message_count":3,)"
         R"("title":"Standup","updated_at_ms":2},"model_missing":false,"user_message_id":"u1"})"},
        {data_of(ChatDeleteResult{true, "c1"}), R"({"deleted":true,"id":"c1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.data, c.expected);
}

TEST(StatusRecordsTest, ReplyData) {
    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        {data_of(Status{.schema_version = 21}),
         R"({"active_session_id":null,"daemon_version":"0.0.4","host_build":null,"protocol_version":12,)"
         R"("recording_state":"idle","schema_version":21})"},
        {data_of(Status{.schema_version = 21,
                        .recording_state = RecordingState::Recording,
                        .active_session_id = "s1",
                        .host_build = "1042"}),
         R"({"active_session_id":"s1","daemon_version":"0.0.4","host_build":"1042","protocol_version":12,)"
         R"("recording_state":"recording","schema_version":21})"},
        {data_of(PackStatus{.archive_enabled = true,
                            .keyint = 30,
                            .hot_window_seconds = 7200,
                            .running_jobs = 1,
                            .done_jobs = 2,
                            .failed_jobs = 3,
                            .ready_segments = 4}),
         R"({"archive_enabled":true,"done_jobs":2,"encoder":"rav1e","failed_jobs":3,"hot_window_seconds":7200,)"
         R"("keep_stills":false,"keyint":30,"ready_segments":4,"running_jobs":1})"},
        {data_of(GopSegmentView{"g1", "a1", "av01", "rav1e", 1920, 1080, 0, 30, 1, 2, "ready", {}}),
         R"({"artifact_id":"a1","codec":"av01","encoder":"rav1e","ended_at_ms":2,"frame_count":0,"frames":[],)"
         R"("height":1080,"id":"g1","keyint":30,"started_at_ms":1,"status":"ready","width":1920})"},
        {data_of(std::vector<GopFrameView>{{0, "m1", true}}), R"([{"index":0,"is_keyframe":true,"moment_id":"m1"}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.data, c.expected);

    const std::pair<RecordingState, std::string_view> states[] = {
        {RecordingState::Idle, "idle"},           {RecordingState::Waiting, "waiting"},
        {RecordingState::Recording, "recording"}, {RecordingState::Stopping, "stopping"},
        {RecordingState::Failed, "failed"},
    };
    for (const auto& [state, name] : states) EXPECT_EQ(wire_name(state), name);
}

TEST(StatusRecordsTest, HostBuildComesFromTheEnvironmentAsText) {
    const struct {
        const char* value;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {"1042", "1042"},
        {" 0.0.4 (1042) ", " 0.0.4 (1042) "},
    };
    for (const auto& c : cases) {
        common::Environment::Variables variables;
        if (c.value != nullptr) variables["VANTOREL_HOST_BUILD"] = c.value;
        EXPECT_EQ(host_build_from_environment(common::Environment(variables)), c.expected)
            << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace vantorel::protocol
