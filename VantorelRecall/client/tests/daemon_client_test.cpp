// Every operation of the client against a fake daemon: the request line it sends, and the
// reply envelope checks it applies.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/common/strict_json.hpp"

#include "support/outcome.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_daemon.hpp"

namespace vantorel::recall_client {
namespace {

using nlohmann::json;
using testing::FakeDaemon;
using testing::outcome;
using testing::success_line;
using testing::write_bytes;

const json kMoment = {{"id", "m"}, {"session_id", "s"}, {"captured_at_ms", 1}};
const json kLibrary = {{"directory", "/m"}, {"packs", json::array()}};
const json kSettings = {
    {"data_dir", "/d"}, {"model_dir", "/m"}, {"record_audio", true}, {"capture_interval_seconds", 10}};
const json kDay = {{"day", "2024-05-01"}, {"day_start_ms", 0}, {"day_end_ms", 1}, {"slots", json::array()}};

// The data each request type is answered with; types not listed get a success without data.
const std::map<std::string, json>& canned_data() {
    static const std::map<std::string, json> data{
        {"sessions_list", json::array({{{"id", "s"}, {"started_at_ms", 1}}})},
        {"timeline_list", json::array({kMoment})},
        {"timeline_since", json::array({kMoment})},
        {"moments_list", json::array({kMoment})},
        {"recall_window", json::array({kMoment})},
        {"status",
         {{"daemon_version", "0.1.0"}, {"protocol_version", 12}, {"schema_version", 18}, {"recording_state", "idle"}}},
        {"record_start", {{"session_id", "s"}, {"already_recording", false}}},
        {"record_stop", {{"session_id", "s"}, {"already_stopped", true}}},
        {"capture_set_paused", {{"capture_paused", true}}},
        {"shutdown", {{"stopping", true}, {"pid", 77}}},
        {"models_status", kLibrary},
        {"download_models", kLibrary},
        {"pause_model_downloads", kLibrary},
        {"resume_model_downloads", kLibrary},
        {"cancel_model_downloads", kLibrary},
        {"cancel_model_download", kLibrary},
        {"remove_model", kLibrary},
        {"settings", kSettings},
        {"update_settings", kSettings},
        {"llm_probe", {{"reachable", true}, {"models", json::array()}, {"default_base_url", "u"}}},
        {"clear_history", {{"deleted", 2}, {"scope", "all"}}},
        {"jobs_list", json::array()},
        {"search", json::array({{{"moment_id", "m"},
                                 {"session_id", "s"},
                                 {"captured_at_ms", 1},
                                 {"source", "ocr"},
                                 {"text", "t"},
                                 {"score", 0.5}}})},
        {"ask", {{"answer", "a"}}},
        {"chat_list", {{"conversations", json::array({{{"id", "c"}}})}}},
        {"chat_history", json::array({{{"id", "m"}}})},
        {"chat_send", {{"conversation_id", "c"}}},
        {"day_summary", kDay},
        {"summary_history", {{"days", json::array({kDay})}, {"has_more", false}}},
        {"slot_summary_export",
         {{"state", "empty"}, {"facts", json::object()}, {"slot_start_ms", 0}, {"slot_end_ms", 1}}},
        {"evidence_ocr", {{"moment_id", "m"}, {"text", "t"}}},
    };
    return data;
}

void answer_by_type(int fd, const std::string& line) {
    const auto type = json::parse(line).at("type").get<std::string>();
    if (type.starts_with("read_")) {
        write_bytes(fd, success_line({{"id", "a"}, {"content_type", "image/jpeg"}, {"byte_length", 3}}) + "JPG");
    } else if (const auto found = canned_data().find(type); found != canned_data().end()) {
        write_bytes(fd, success_line(found->second));
    } else {
        write_bytes(fd, R"({"protocol_version":12,"ok":true})"
                        "\n");
    }
}

using Call = std::function<std::string(UnixSocketDaemonClient&)>;

TEST(DaemonClientTest, EveryOperationSendsItsRequestAndDecodesItsReply) {
    const struct {
        std::string_view name;
        Call call;
        json request;
    } cases[] = {
        {"sessions", [](auto& c) { return outcome(c.sessions()); }, {{"type", "sessions_list"}}},
        {"timeline", [](auto& c) { return outcome(c.timeline()); }, {{"type", "timeline_list"}}},
        {"timeline since",
         [](auto& c) { return outcome(c.timeline(-5)); },
         {{"type", "timeline_since"}, {"since_ms", -5}}},
        {"timeline without text",
         [](auto& c) { return outcome(c.timelineWithoutText(TimelineWindow{})); },
         {{"type", "timeline_list"}, {"without_text", true}}},
        {"timeline window",
         [](auto& c) {
             return outcome(c.timelineWithoutText(TimelineWindow{RecallTimelineKey{9, "m"}, 500}));
         },
         {{"type", "timeline_list"}, {"limit", 500}, {"without_text", true}, {"before_ms", 9}, {"before_id", "m"}}},
        {"timeline since without text",
         [](auto& c) { return outcome(c.timelineWithoutText(7, std::nullopt)); },
         {{"type", "timeline_since"}, {"since_ms", 7}, {"without_text", true}}},
        {"timeline since within a limit",
         [](auto& c) { return outcome(c.timelineWithoutText(7, 20)); },
         {{"type", "timeline_since"}, {"limit", 20}, {"since_ms", 7}, {"without_text", true}}},
        {"status", [](auto& c) { return outcome(c.status()); }, {{"type", "status"}}},
        {"record start", [](auto& c) { return outcome(c.recordStart()); }, {{"type", "record_start"}}},
        {"record stop", [](auto& c) { return outcome(c.recordStop(std::nullopt)); }, {{"type", "record_stop"}}},
        {"record stop with reason",
         [](auto& c) { return outcome(c.recordStop("lock")); },
         {{"type", "record_stop"}, {"reason", "lock"}}},
        {"resume capture",
         [](auto& c) { return outcome(c.setCapturePaused(false, std::nullopt)); },
         {{"type", "capture_set_paused"}, {"paused", false}}},
        {"pause capture",
         [](auto& c) { return outcome(c.setCapturePaused(true, "launch")); },
         {{"type", "capture_set_paused"}, {"paused", true}, {"reason", "launch"}}},
        {"shutdown", [](auto& c) { return outcome(c.shutdown()); }, {{"type", "shutdown"}}},
        {"model library", [](auto& c) { return outcome(c.modelLibrary()); }, {{"type", "models_status"}}},
        {"settings", [](auto& c) { return outcome(c.settings()); }, {{"type", "settings"}}},
        {"update nothing", [](auto& c) { return outcome(c.updateSettings({})); }, {{"type", "update_settings"}}},
        {"update everything",
         [](auto& c) {
             SettingsUpdate update{.recordAudio = true,
                                   .llmProvider = LlmProvider::OpenAiCompatible,
                                   .llmBaseUrl = "http://127.0.0.1:8080",
                                   .llmModel = "m",
                                   .llmApiKey = common::SecureString("sk-1"),
                                   .storageLimitBytes = 5,
                                   .uiLanguage = "en",
                                   .summaryLanguage = "ja"};
             update.exclusions.set(common::ExclusionKind::Application, {"com.x"});
             update.exclusions.set(common::ExclusionKind::WebDomain, {});
             return outcome(c.updateSettings(std::move(update)));
         },
         {{"type", "update_settings"},
          {"record_audio", true},
          {"excluded_bundle_ids", {"com.x"}},
          {"excluded_domains", json::array()},
          {"llm_provider", "openai_compatible"},
          {"llm_base_url", "http://127.0.0.1:8080"},
          {"llm_model", "m"},
          {"llm_api_key", "sk-1"},
          {"storage_limit_bytes", 5},
          {"ui_language", "en"},
          {"summary_language", "ja"}}},
        {"record audio only",
         [](auto& c) { return outcome(c.updateRecordAudio(false)); },
         {{"type", "update_settings"}, {"record_audio", false}}},
        {"download endpoint",
         [](auto& c) { return outcome(c.updateModelDownloadEndpoint("")); },
         {{"type", "update_settings"}, {"model_download_endpoint", ""}}},
        {"probe",
         [](auto& c) { return outcome(c.probeLlm(LlmProvider::Ollama, std::nullopt)); },
         {{"type", "llm_probe"}, {"provider", "ollama"}}},
        {"clear history",
         [](auto& c) { return outcome(c.clearHistory(HistoryScope::lastHour)); },
         {{"type", "clear_history"}, {"scope", "last_hour"}}},
        {"download none", [](auto& c) { return outcome(c.startModelDownloads({})); }, {{"type", "download_models"}}},
        {"download some",
         [](auto& c) { return outcome(c.startModelDownloads({"asr"})); },
         {{"type", "download_models"}, {"pack_ids", {"asr"}}}},
        {"pause downloads",
         [](auto& c) { return outcome(c.pauseModelDownloads()); },
         {{"type", "pause_model_downloads"}}},
        {"resume downloads",
         [](auto& c) { return outcome(c.resumeModelDownloads()); },
         {{"type", "resume_model_downloads"}}},
        {"cancel downloads",
         [](auto& c) { return outcome(c.cancelModelDownloads()); },
         {{"type", "cancel_model_downloads"}}},
        {"cancel one download",
         [](auto& c) { return outcome(c.cancelModelDownload("asr")); },
         {{"type", "cancel_model_download"}, {"pack_id", "asr"}}},
        {"remove model",
         [](auto& c) { return outcome(c.removeModel("asr")); },
         {{"type", "remove_model"}, {"pack_id", "asr"}}},
        {"jobs", [](auto& c) { return outcome(c.jobs()); }, {{"type", "jobs_list"}}},
        {"search",
         [](auto& c) { return outcome(c.search("", -1)); },
         {{"type", "search"}, {"query", ""}, {"limit", -1}}},
        {"ask",
         [](auto& c) { return outcome(c.ask("why?", 1, std::nullopt)); },
         {{"type", "ask"}, {"question", "why?"}, {"from_ms", 1}}},
        {"chat list", [](auto& c) { return outcome(c.chatList()); }, {{"type", "chat_list"}}},
        {"chat history",
         [](auto& c) { return outcome(c.chatHistory("c")); },
         {{"type", "chat_history"}, {"conversation_id", "c"}}},
        {"chat abort",
         [](auto& c) { return outcome(c.chatAbort("c")); },
         {{"type", "chat_abort"}, {"conversation_id", "c"}}},
        {"chat delete",
         [](auto& c) { return outcome(c.chatDelete("c")); },
         {{"type", "chat_delete"}, {"conversation_id", "c"}}},
        {"chat send",
         [](auto& c) { return outcome(c.chatSend(std::nullopt, "hello")); },
         {{"type", "chat_send"}, {"message", "hello"}}},
        {"moments", [](auto& c) { return outcome(c.moments("s")); }, {{"type", "moments_list"}, {"session_id", "s"}}},
        {"day summary", [](auto& c) { return outcome(c.daySummary(9)); }, {{"type", "day_summary"}, {"day_ms", 9}}},
        {"summary history",
         [](auto& c) { return outcome(c.summaryHistory(std::nullopt, 7)); },
         {{"type", "summary_history"}, {"limit", 7}}},
        {"slot export",
         [](auto& c) { return outcome(c.slotSummaryExport(3)); },
         {{"type", "slot_summary_export"}, {"at_ms", 3}}},
        {"recall window",
         [](auto& c) { return outcome(c.recallWindow("s", 5, 10)); },
         {{"type", "recall_window"}, {"session_id", "s"}, {"center_ms", 5}, {"limit", 10}}},
        {"artifact",
         [](auto& c) { return outcome(c.artifact("a")); },
         {{"type", "read_artifact"}, {"artifact_id", "a"}}},
        {"gop segment",
         [](auto& c) { return outcome(c.gopSegment("g")); },
         {{"type", "read_gop_segment"}, {"segment_id", "g"}}},
        {"gop frame",
         [](auto& c) { return outcome(c.gopFrame("g", 65535, "poster")); },
         {{"type", "read_gop_frame"}, {"segment_id", "g"}, {"index", 65535}, {"mode", "poster"}}},
        {"thumbnail",
         [](auto& c) { return outcome(c.thumbnail("m", std::nullopt)); },
         {{"type", "read_thumbnail"}, {"moment_id", "m"}}},
        {"sized thumbnail",
         [](auto& c) { return outcome(c.thumbnail("m", 360)); },
         {{"type", "read_thumbnail"}, {"moment_id", "m"}, {"max_edge", 360}}},
        {"ocr evidence",
         [](auto& c) { return outcome(c.evidenceOcr("m")); },
         {{"type", "evidence_ocr"}, {"moment_id", "m"}}},
    };
    FakeDaemon daemon(answer_by_type);
    UnixSocketDaemonClient client(daemon.path());
    std::size_t served = 0;
    for (const auto& [name, call, request] : cases) {
        EXPECT_EQ(call(client), "ok") << name;
        daemon.wait_until_served(++served);
        const auto line = daemon.requests().back();
        EXPECT_EQ(json::parse(line), request) << name << ": " << line;
        EXPECT_EQ(line.find("null"), std::string::npos) << name;
    }
}

// A daemon that does not page answers every chat_list with its first page: the list ends once a
// page brings nothing new, with each conversation once.
TEST(DaemonClientTest, AChatListFromADaemonThatDoesNotPageEndsAtItsFirstPage) {
    json page = json::array();
    for (std::size_t i = 0; i < contract::kChatListPageSize; ++i) {
        page.push_back({{"id", "c" + std::to_string(i)}, {"updated_at_ms", 1000 - int(i)}});
    }
    FakeDaemon daemon([&](int fd, const std::string&) { write_bytes(fd, success_line(page)); });
    UnixSocketDaemonClient client(daemon.path());
    const auto listed = client.chatList();
    ASSERT_TRUE(listed) << listed.error().description();
    EXPECT_EQ(listed->size(), contract::kChatListPageSize);
    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::parse(requests[1]), (json{{"type", "chat_list"}, {"before_ms", 801}, {"before_id", "c199"}}));
}

TEST(DaemonClientTest, RepliesAreDecodedIntoTheirRecords) {
    FakeDaemon daemon(answer_by_type);
    UnixSocketDaemonClient client(daemon.path());
    EXPECT_EQ(client.shutdown().value(), (DaemonShutdownResult{true, 77}));
    EXPECT_EQ(client.chatList().value(), (std::vector<Conversation>{{"c", "Untitled", 0, 0, 0}}));
    EXPECT_EQ(client.chatSend("c", "hi").value(), (ChatReply{.conversation = {"c", "Untitled", 0, 0, 0}}));
    const auto still = client.artifact("a").value();
    EXPECT_EQ(still.id, "a");
    EXPECT_EQ(still.content_type, "image/jpeg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(still.bytes.data()), still.bytes.size()), "JPG");
}

struct EnvelopeCase {
    std::string_view reply;
    std::string_view status;
    // What a request whose reply carries no data makes of it.
    std::string_view without_data;
};

TEST(DaemonClientTest, EnvelopesAreCheckedBeforeTheirData) {
    const EnvelopeCase cases[] = {
        {R"({"protocol_version":12,"ok":true})", "vantoreld returned no data", "ok"},
        {R"({"protocol_version":12,"ok":true,"data":[1]})", "vantoreld's reply does not decode: expected an object",
         "ok"},
        {R"({"protocol_version":11,"ok":true,"data":{}})", "Unsupported daemon protocol 11",
         "Unsupported daemon protocol 11"},
        {R"({"protocol_version":11,"ok":false,"error":"nope"})", "Unsupported daemon protocol 11",
         "Unsupported daemon protocol 11"},
        {R"({"protocol_version":11})", "vantoreld returned invalid JSON", "vantoreld returned invalid JSON"},
        {R"({"protocol_version":"12","ok":true})", "vantoreld returned invalid JSON",
         "vantoreld returned invalid JSON"},
        {R"({"protocol_version":12.0,"ok":true})", "vantoreld returned invalid JSON",
         "vantoreld returned invalid JSON"},
        {R"([{"protocol_version":12,"ok":true}])", "vantoreld returned invalid JSON",
         "vantoreld returned invalid JSON"},
        {R"({"protocol_version":12,"ok":false})", "Unknown daemon error", "Unknown daemon error"},
        {R"({"protocol_version":12,"ok":false,"error":5})", "Unknown daemon error", "Unknown daemon error"},
        {R"({"protocol_version":12,"ok":false,"error":"favorites are disabled","data":{}})", "favorites are disabled",
         "favorites are disabled"},
        {R"({"protocol_version":12,"ok":true,"data":{"daemon_version":"x"},"extra":1})",
         "vantoreld's reply does not decode at `protocol_version`: missing", "ok"},
        {"12", "expected an object or an array at line 1 column 0",
         "expected an object or an array at line 1 column 0"},
    };
    for (const auto& [reply, status, without_data] : cases) {
        FakeDaemon daemon([reply](int fd, const std::string&) { write_bytes(fd, std::string(reply) + "\n"); });
        UnixSocketDaemonClient client(daemon.path());
        EXPECT_EQ(outcome(client.status()), status) << reply;
        EXPECT_EQ(outcome(client.chatDelete("c")), without_data) << reply;
    }
}

// A list is decoded element by element as the reply is read; every fault is still the one the
// whole reply gives, in the same order (the reader's own texts come from reading it whole).
TEST(DaemonClientTest, ListRepliesDecodeAsTheWholeReplyWould) {
    const std::string moment = R"({"id":"a","session_id":"s","captured_at_ms":1,"gop":{"segment_id":"g","index":2,)"
                               R"("keyframe_index":0,"frame_count":3,"codec":"av1"}})";
    const auto reader_fault = [](std::string_view line) { return common::read_json_document(line).error().text(); };
    const std::string truncated = R"({"protocol_version":12,"data":[)" + moment + R"(,{"id":"b)";
    const std::string duplicate = R"({"protocol_version":12,"data":[{"id":"a","id":"b"}],"ok":true})";
    const struct {
        std::string reply;
        std::string outcome;
    } cases[] = {
        {R"({"protocol_version":12,"data":[)" + moment + "," + moment + R"(],"ok":true})", "ok"},
        {R"({"ok":true,"data":[],"protocol_version":12})", "ok"},
        {R"({"protocol_version":12,"data":[)" + moment + R"(,null],"ok":true})",
         "vantoreld's reply does not decode at `[1]`: null"},
        {R"({"protocol_version":12,"data":[)" + moment + R"(,{"id":"b"}],"ok":true})",
         "vantoreld's reply does not decode at `[1].session_id`: missing"},
        {R"({"protocol_version":12,"data":[{"id":"b"}],"ok":false,"error":"the vault is busy"})", "the vault is busy"},
        {R"({"protocol_version":11,"data":[{"id":"b"}],"ok":true})", "Unsupported daemon protocol 11"},
        {R"({"protocol_version":12,"data":{"id":"b"},"ok":true})",
         "vantoreld's reply does not decode: expected an array"},
        {R"({"protocol_version":12,"data":[[1]],"ok":true})",
         "vantoreld's reply does not decode at `[0]`: expected an object"},
        {R"({"protocol_version":12,"ok":true})", "vantoreld returned no data"},
        {R"([{"data":[]}])", "vantoreld returned invalid JSON"},
        {"7", "expected an object or an array at line 1 column 0"},
        {truncated, reader_fault(truncated)},
        {duplicate, reader_fault(duplicate)},
    };
    for (const auto& [reply, expected] : cases) {
        FakeDaemon daemon([&reply](int fd, const std::string&) { write_bytes(fd, reply + "\n"); });
        UnixSocketDaemonClient client(daemon.path());
        const auto moments = client.timeline();
        EXPECT_EQ(outcome(moments), expected) << reply;
        if (moments && !moments->empty()) {
            EXPECT_EQ(moments->size(), 2U);
            EXPECT_EQ(moments->back().gop->segment_id, "g");
        }
    }
}

TEST(DaemonClientTest, ARequestThatCannotBeWrittenIsNeverSent) {
    FakeDaemon daemon(answer_by_type);
    UnixSocketDaemonClient client(daemon.path());
    EXPECT_EQ(outcome(client.search("\xc3", 5)), "the request's `query` is not valid UTF-8");
    auto stream = client.chatStream(std::nullopt, "\xff");
    EXPECT_EQ(outcome(stream.next()), "the request's `message` is not valid UTF-8");
    EXPECT_TRUE(daemon.requests().empty());
}

// A history clearing answers once its range is deleted, which can take longer than the ordinary
// reply deadline; the client waits for it instead of calling a clearing that goes on a failure.
// The same slow daemon is past the deadline of an ordinary request.
TEST(DaemonClientTest, AHistoryClearingIsWaitedForPastTheOrdinaryDeadline) {
    FakeDaemon slow([](int fd, const std::string& line) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        answer_by_type(fd, line);
    });
    UnixSocketDaemonClient client(slow.path(), {.replySeconds = 0.2});
    EXPECT_EQ(outcome(client.status()), "Could not reach vantoreld: daemon did not respond within 0.2s");
    const auto cleared = client.clearHistory(HistoryScope::all);
    ASSERT_TRUE(cleared) << cleared.error().description();
    EXPECT_EQ(cleared->deleted, 2);
}

// An adopter that provides only what has no default.
class MinimalAdopter final : public VantorelDaemonServing {
public:
    ClientResult<std::vector<RecallSession>> sessions() override { return {}; }
    ClientResult<std::vector<RecallMoment>> timeline() override {
        return std::vector{RecallMoment{.id = "a", .captured_at_ms = 1}, RecallMoment{.id = "b", .captured_at_ms = 2},
                           RecallMoment{.id = "c", .captured_at_ms = 2}, RecallMoment{.id = "d", .captured_at_ms = 3}};
    }
    ClientResult<std::vector<RecallMoment>> timeline(std::int64_t) override {
        return std::vector{RecallMoment{.id = "m", .ocr_text = "seen", .transcript_text = "heard"},
                           RecallMoment{.id = "n", .captured_at_ms = 1}};
    }
    ClientResult<std::vector<RecallMoment>> moments(std::string) override { return {}; }
    ClientResult<std::vector<RecallMoment>> recallWindow(std::string, std::int64_t, std::int64_t) override {
        return {};
    }
    ClientResult<ArtifactPayload> artifact(std::string) override { return ArtifactPayload{}; }
    ClientResult<DaemonStatus> status() override { return DaemonStatus{}; }
    ClientResult<RecordStartResult> recordStart() override { return RecordStartResult{}; }
    ClientResult<RecordStopResult> recordStop(std::optional<std::string>) override { return RecordStopResult{}; }
    ClientResult<std::vector<RecallSearchHit>> search(std::string, std::int64_t) override { return {}; }
    ClientResult<AskAnswer> ask(std::string, std::optional<std::int64_t>, std::optional<std::int64_t>) override {
        return AskAnswer{};
    }
    ClientResult<DaemonShutdownResult> shutdown() override { return DaemonShutdownResult{}; }
    ClientResult<ModelLibrary> modelLibrary() override { return ModelLibrary{}; }
    ClientResult<AppSettings> settings() override { return AppSettings{}; }
    ClientResult<AppSettings> updateSettings(SettingsUpdate update) override {
        lastUpdate = std::move(update);
        return AppSettings{};
    }
    ClientResult<LlmEndpointStatus> probeLlm(std::optional<LlmProvider>, std::optional<std::string>) override {
        return LlmEndpointStatus{};
    }
    ClientResult<ModelLibrary> startModelDownloads(std::vector<std::string>) override { return ModelLibrary{}; }
    ClientResult<ModelLibrary> pauseModelDownloads() override { return ModelLibrary{}; }
    ClientResult<ModelLibrary> resumeModelDownloads() override { return ModelLibrary{}; }
    ClientResult<ModelLibrary> cancelModelDownloads() override { return ModelLibrary{}; }
    ClientResult<std::vector<ModelJob>> jobs() override { return {}; }
    ClientResult<HistoryClearResult> clearHistory(HistoryScope) override { return HistoryClearResult{}; }

    std::optional<SettingsUpdate> lastUpdate;
};

TEST(DaemonClientTest, TheQuitOfItsExchangesEndsAClientsRequest) {
    FakeDaemon silent([](int fd, const std::string&) { testing::wait_for_hangup(fd); });
    const auto exchanges = std::make_shared<ExchangesInFlight>();
    UnixSocketDaemonClient client(silent.path(), exchanges);
    auto asking = std::async(std::launch::async, [&] { return outcome(client.status()); });
    ASSERT_TRUE(test_support::eventually([&] { return !silent.requests().empty(); }));
    exchanges->endForQuit();
    EXPECT_EQ(asking.get(), "Could not reach vantoreld: the application is quitting");
}

TEST(DaemonServicesTest, DefaultsAnswerWithoutADaemon) {
    MinimalAdopter adopter;
    EXPECT_EQ(adopter.daySummary(1).value(), DaySummary{});
    EXPECT_EQ(adopter.summaryHistory(std::nullopt, 5).value(), (SummaryHistoryPage{{}, std::nullopt, false}));
    EXPECT_EQ(adopter.timelineWithoutText(0, std::nullopt).value(),
              TimelineMoments(std::vector{RecallMoment{.id = "m"}, RecallMoment{.id = "n", .captured_at_ms = 1}}));
    EXPECT_EQ(adopter.timelineWithoutText(0, 1).value(),
              TimelineMoments(std::vector{RecallMoment{.id = "n", .captured_at_ms = 1}}));
    const auto ids = [&](TimelineWindow window) {
        std::string joined;
        const auto moments = adopter.timelineWithoutText(std::move(window)).value();
        for (std::size_t i = 0; i < moments.size(); ++i) joined += moments.id(i);
        return joined;
    };
    EXPECT_EQ(ids({}), "abcd");
    EXPECT_EQ(ids({.limit = 2}), "cd");
    EXPECT_EQ(ids({.before = RecallTimelineKey{2, "c"}, .limit = 5}), "ab");
    EXPECT_EQ(ids({.before = RecallTimelineKey{2, ""}, .limit = 0}), "");
    const struct {
        std::string_view name;
        std::function<std::string()> call;
        std::string_view text;
    } refusals[] = {
        {"export", [&] { return outcome(adopter.slotSummaryExport(1)); }, "summary export is not available"},
        {"segment", [&] { return outcome(adopter.gopSegment("g")); }, "gop segment reads are not available"},
        {"frame", [&] { return outcome(adopter.gopFrame("g", 1, "exact")); }, "gop frame reads are not available"},
        {"thumbnail", [&] { return outcome(adopter.thumbnail("m", 1)); }, "thumbnail reads are not available"},
        {"ocr", [&] { return outcome(adopter.evidenceOcr("m")); }, "ocr evidence is not available"},
        {"chat list", [&] { return outcome(adopter.chatList()); }, "chat is not available"},
        {"chat history", [&] { return outcome(adopter.chatHistory("c")); }, "chat is not available"},
        {"chat delete", [&] { return outcome(adopter.chatDelete("c")); }, "chat is not available"},
        {"chat send", [&] { return outcome(adopter.chatSend(std::nullopt, "x")); }, "chat is not available"},
        {"chat abort", [&] { return outcome(adopter.chatAbort("c")); }, "chat is not available"},
        {"chat stream", [&] { return outcome(adopter.chatStream(std::nullopt, "x").next()); }, "chat is not available"},
        {"pause", [&] { return outcome(adopter.setCapturePaused(true, std::nullopt)); },
         "capture pause is not available"},
        {"endpoint", [&] { return outcome(adopter.updateModelDownloadEndpoint("u")); },
         "changing the download endpoint is not available"},
        {"cancel one", [&] { return outcome(adopter.cancelModelDownload("p")); },
         "cancelling one download is not available"},
        {"remove", [&] { return outcome(adopter.removeModel("p")); }, "model removal is not available"},
    };
    for (const auto& [name, call, text] : refusals) EXPECT_EQ(call(), text) << name;

    ASSERT_TRUE(adopter.updateRecordAudio(true));
    ASSERT_TRUE(adopter.lastUpdate);
    EXPECT_EQ(adopter.lastUpdate->recordAudio, true);
    EXPECT_FALSE(adopter.lastUpdate->llmModel);
}

TEST(DaemonClientErrorTest, DescriptionsAndEquality) {
    EXPECT_EQ(DaemonClientError::protocolMismatch(11).description(), "Unsupported daemon protocol 11");
    EXPECT_EQ(DaemonClientError::missingData().description(), "vantoreld returned no data");
    EXPECT_EQ(DaemonClientError::connection("empty response").description(),
              "Could not reach vantoreld: empty response");
    EXPECT_EQ(DaemonClientError::rejected("x"), DaemonClientError::rejected("x"));
    EXPECT_NE(DaemonClientError::rejected("x"), DaemonClientError::connection("x"));
    EXPECT_NE(DaemonClientError::invalidResponse(), DaemonClientError::missingData());
}

}  // namespace
}  // namespace vantorel::recall_client
