#include "vantorel/protocol/request_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace vantorel::protocol {
namespace {

using R = Request;

// Written out independently of the decoder's own table.
constexpr std::string_view kAllTypes =
    "`ping`, `status`, `record_start`, `record_stop`, `capture_set_paused`, `sessions_list`, "
    "`timeline_list`, `timeline_since`, `moments_list`, `recall_window`, `read_artifact`, "
    "`read_gop_segment`, `read_gop_frame`, `read_thumbnail`, `pack_status`, `gop_show`, `favorite_set`, "
    "`search`, `moment_get`, `moment_at`, `slot_card`, `slot_prompt`, `slot_summarize`, `slot_backfill`, "
    "`slot_summary_export`, `day_summary`, `summary_history`, `evidence_ocr`, `evidence_ax`, "
    "`activity_spans`, `models_status`, `jobs_list`, `job_retry`, `summarize`, `ask`, `chat_send`, "
    "`chat_stream`, `chat_abort`, `chat_list`, `chat_history`, `chat_delete`, `settings`, "
    "`update_settings`, `llm_probe`, `clear_history`, `memories_list`, `download_models`, "
    "`pause_model_downloads`, `resume_model_downloads`, `cancel_model_downloads`, "
    "`cancel_model_download`, `remove_model`, `shutdown`";

std::string nested_arrays(std::size_t levels) {
    return R"({"type":"status","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

struct DecodedCase {
    std::string line;
    Request (*expected)();
    friend void PrintTo(const DecodedCase& c, std::ostream* out) { *out << c.line; }
};

class DecodesTo : public ::testing::TestWithParam<DecodedCase> {};

TEST_P(DecodesTo, TheExpectedRecord) {
    auto decoded = decode_request_line(GetParam().line);
    ASSERT_TRUE(decoded.has_value()) << GetParam().line << "\n  refused with: " << decoded.error().message();
    EXPECT_EQ(*decoded, GetParam().expected()) << GetParam().line << " decoded as " << wire_name(*decoded);
}

R::UpdateSettings no_settings() {
    return {};
}

INSTANTIATE_TEST_SUITE_P(LineForms, DecodesTo,
                         ::testing::Values(DecodedCase{R"({"type":"status"})", [] { return R{R::Status{}}; }},
                                           DecodedCase{R"({"x":[{"a":1},{"b":[null]}],"type":"status","y":{"type":3}})",
                                                       [] { return R{R::Status{}}; }},
                                           DecodedCase{R"(["status"])", [] { return R{R::Status{}}; }},
                                           DecodedCase{" \t{\"type\" : \"ping\"}\r\n ", [] { return R{R::Ping{}}; }},
                                           DecodedCase{R"({"t\u0079pe":"ping"})", [] { return R{R::Ping{}}; }},
                                           // Duplicate keys of members a request ignores are not its concern.
                                           DecodedCase{R"({"type":"ping","x":1,"x":2})", [] { return R{R::Ping{}}; }},
                                           DecodedCase{nested_arrays(126), [] { return R{R::Status{}}; }}));

INSTANTIATE_TEST_SUITE_P(
    FirstTypes, DecodesTo,
    ::testing::Values(
        DecodedCase{R"({"type":"timeline_since","since_ms":0})", [] { return R{R::TimelineSince{0}}; }},
        DecodedCase{R"({"type":"timeline_since","since_ms":-9223372036854775808})",
                    [] { return R{R::TimelineSince{INT64_MIN}}; }},
        DecodedCase{R"({"type":"timeline_since","since_ms":9223372036854775807})",
                    [] { return R{R::TimelineSince{INT64_MAX}}; }},
        DecodedCase{R"({"type":"timeline_since","without_text":true,"since_ms":7})",
                    [] {
                        return R{R::TimelineSince{7, true}};
                    }},
        DecodedCase{R"({"type":"timeline_list"})", [] { return R{R::TimelineList{false}}; }},
        DecodedCase{R"({"type":"timeline_list","without_text":true})", [] { return R{R::TimelineList{true}}; }},
        DecodedCase{R"({"type":"timeline_list","limit":500,"before_ms":-3,"before_id":"m"})",
                    [] {
                        return R{R::TimelineList{false, 500, -3, "m"}};
                    }},
        DecodedCase{R"({"type":"timeline_since","since_ms":7,"limit":0})",
                    [] {
                        return R{R::TimelineSince{7, false, 0}};
                    }},
        DecodedCase{R"({"type":"recall_window","limit":18446744073709551615,"center_ms":-5,"session_id":"s"})",
                    [] {
                        return R{R::RecallWindow{"s", -5, UINT64_MAX}};
                    }},
        DecodedCase{R"({"type":"read_gop_frame","segment_id":"g","index":65535,"mode":{"exact":null}})",
                    [] {
                        return R{R::ReadGopFrame{"g", 65535, GopReadMode::Exact}};
                    }},
        DecodedCase{R"({"type":"read_gop_frame","segment_id":"g","index":0,"mode":{"poster":{}}})",
                    [] {
                        return R{R::ReadGopFrame{"g", 0, GopReadMode::Poster}};
                    }},
        DecodedCase{R"(["read_gop_frame","g",3,"exact"])",
                    [] {
                        return R{R::ReadGopFrame{"g", 3, GopReadMode::Exact}};
                    }},
        DecodedCase{R"({"type":"read_thumbnail","moment_id":"m","max_edge":4294967295})",
                    [] {
                        return R{R::ReadThumbnail{"m", 4294967295U}};
                    }},
        DecodedCase{R"({"type":"summary_history"})",
                    [] {
                        return R{R::SummaryHistory{std::nullopt, 7}};
                    }},
        DecodedCase{R"({"type":"summary_history","before_ms":null,"limit":0})",
                    [] {
                        return R{R::SummaryHistory{std::nullopt, 0}};
                    }},
        DecodedCase{R"(["summary_history",12])",
                    [] {
                        return R{R::SummaryHistory{12, 7}};
                    }},
        DecodedCase{R"({"type":"record_stop","reason":null})", [] { return R{R::RecordStop{}}; }},
        DecodedCase{R"({"type":"record_stop"})", [] { return R{R::RecordStop{}}; }},
        DecodedCase{R"({"type":"record_stop","reason":"lock \ud83d\ude00"})",
                    [] { return R{R::RecordStop{"lock \xF0\x9F\x98\x80"}}; }},
        DecodedCase{R"(["capture_set_paused",true])",
                    [] {
                        return R{R::CaptureSetPaused{true, std::nullopt}};
                    }},
        DecodedCase{R"(["search","q",5,null,9])", [] {
                        return R{R::Search{"q", 5, std::nullopt, 9}};
                    }}));

INSTANTIATE_TEST_SUITE_P(
    LaterTypes, DecodesTo,
    ::testing::Values(
        DecodedCase{R"({"type":"chat_list"})", [] { return R{R::ChatList{}}; }},
        DecodedCase{R"({"type":"chat_list","before_ms":9,"before_id":"c"})",
                    [] {
                        return R{R::ChatList{9, "c"}};
                    }},
        DecodedCase{R"(["chat_list",9])",
                    [] {
                        return R{R::ChatList{9, std::nullopt}};
                    }},
        DecodedCase{R"({"type":"evidence_ax","moment_id":"m"})",
                    [] {
                        return R{R::EvidenceAx{"m", true}};
                    }},
        DecodedCase{R"({"type":"evidence_ax","moment_id":"m","digest_only":false})",
                    [] {
                        return R{R::EvidenceAx{"m", false}};
                    }},
        DecodedCase{R"({"type":"activity_spans","from_ms":1,"to_ms":2})",
                    [] {
                        return R{R::ActivitySpans{1, 2, 100}};
                    }},
        DecodedCase{R"({"type":"activity_spans","from_ms":1,"to_ms":2,"limit":0})",
                    [] {
                        return R{R::ActivitySpans{1, 2, 0}};
                    }},
        DecodedCase{R"(["activity_spans",1,2])",
                    [] {
                        return R{R::ActivitySpans{1, 2, 100}};
                    }},
        DecodedCase{R"({"type":"memories_list","from_ms":1,"to_ms":2})",
                    [] {
                        return R{R::MemoriesList{1, 2, 40}};
                    }},
        DecodedCase{R"({"type":"ask","question":"why?","from_ms":null})",
                    [] {
                        return R{R::Ask{"why?", std::nullopt, std::nullopt}};
                    }},
        DecodedCase{R"({"type":"chat_send","message":"hi"})",
                    [] {
                        return R{R::ChatSend{std::nullopt, "hi"}};
                    }},
        DecodedCase{R"(["chat_stream","c","hi"])",
                    [] {
                        return R{R::ChatStream{"c", "hi"}};
                    }},
        DecodedCase{R"({"type":"update_settings"})", [] { return R{no_settings()}; }},
        DecodedCase{R"({"type":"update_settings","llm_api_key":null})", [] { return R{no_settings()}; }},
        DecodedCase{R"(["update_settings",null])", [] { return R{no_settings()}; }},
        DecodedCase{R"({"type":"update_settings","llm_api_key":"","excluded_domains":[]})",
                    [] {
                        R::UpdateSettings settings;
                        settings.llm_api_key.emplace();
                        settings.exclusions.set(common::ExclusionKind::WebDomain, {});
                        return R{std::move(settings)};
                    }},
        DecodedCase{R"(["update_settings",false,"de",null,0,["a","b"],null,"  OpenAI ",null,null,"sk-1","https://m"])",
                    [] {
                        R::UpdateSettings settings;
                        settings.record_audio = false;
                        settings.ui_language = "de";
                        settings.storage_limit_bytes = 0;
                        settings.exclusions.set(common::ExclusionKind::Application, {"a", "b"});
                        settings.llm_provider = LlmProvider::OpenAiCompatible;
                        settings.llm_api_key.emplace("sk-1");
                        settings.model_download_endpoint = "https://m";
                        return R{std::move(settings)};
                    }},
        DecodedCase{R"({"type":"update_settings","llm_provider":"open-ai"})",
                    [] {
                        R::UpdateSettings settings;
                        settings.llm_provider = LlmProvider::MlxLocal;
                        return R{std::move(settings)};
                    }},
        DecodedCase{R"({"type":"llm_probe"})", [] { return R{R::LlmProbe{}}; }},
        DecodedCase{R"({"type":"llm_probe","provider":"","base_url":"http://x"})",
                    [] {
                        return R{R::LlmProbe{LlmProvider::MlxLocal, "http://x"}};
                    }},
        DecodedCase{R"({"type":"clear_history","scope":"today"})",
                    [] { return R{R::ClearHistory{HistoryScope::Today}}; }},
        DecodedCase{R"({"type":"clear_history","scope":{"today":null}})",
                    [] { return R{R::ClearHistory{HistoryScope::Today}}; }},
        DecodedCase{R"({"type":"clear_history","scope":{"last_hour":{}}})",
                    [] { return R{R::ClearHistory{HistoryScope::LastHour}}; }},
        DecodedCase{R"({"type":"download_models"})", [] { return R{R::DownloadModels{}}; }},
        DecodedCase{R"(["download_models",null,[]])", [] { return R{R::DownloadModels{}}; }},
        DecodedCase{R"({"type":"download_models","pack_id":"a","pack_ids":["b","c"]})",
                    [] {
                        return R{R::DownloadModels{"a", {"b", "c"}}};
                    }},
        DecodedCase{R"({"type":"evidence_ocr","moment_id":"m","moment":5})", [] { return R{R::EvidenceOcr{"m"}}; }}));

struct RefusedCase {
    std::string line;
    std::string message;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.line; }
};

class RefusedWith : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedWith, TheExactMessage) {
    auto decoded = decode_request_line(GetParam().line);
    ASSERT_FALSE(decoded.has_value()) << GetParam().line << " decoded as " << wire_name(*decoded);
    EXPECT_EQ(decoded.error().message(), GetParam().message) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    LineAndType, RefusedWith,
    ::testing::Values(
        RefusedCase{"", "EOF while parsing a value at line 1 column 0"},
        RefusedCase{"   ", "EOF while parsing a value at line 1 column 3"},
        RefusedCase{"{}", "missing field `type` at line 1 column 2"},
        RefusedCase{"[ ]", "missing field `type` at line 1 column 3"},
        RefusedCase{R"({"a":1})", "missing field `type` at line 1 column 7"},
        RefusedCase{"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
        RefusedCase{" 1.0",
                    "invalid type: floating point `1.0`, expected internally tagged enum Request at line 1 column 4"},
        RefusedCase{R"("ping")",
                    "invalid type: string \"ping\", expected internally tagged enum Request at line 1 column 6"},
        RefusedCase{R"({"type":"Status"})",
                    "unknown variant `Status`, expected one of " + std::string(kAllTypes) + " at line 1 column 16"},
        RefusedCase{R"(["Status",)",
                    "unknown variant `Status`, expected one of " + std::string(kAllTypes) + " at line 1 column 9"},
        RefusedCase{R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        RefusedCase{R"({"type":-0})",
                    "invalid type: floating point `-0.0`, expected variant identifier at line 1 column 10"},
        RefusedCase{R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
        // A bracket where the type must stand is refused before it is taken in.
        RefusedCase{R"({"type":[1]})", "invalid type: sequence, expected variant identifier at line 1 column 8"},
        RefusedCase{R"([{"a":1}])", "invalid type: map, expected variant identifier at line 1 column 1"},
        RefusedCase{R"({"type":"ping","type":"ping"})", "duplicate field `type` at line 1 column 21"},
        // Faults of the type come before later syntax faults, syntax faults before field faults,
        // and field faults before trailing text.
        RefusedCase{R"({"type":"nope",])",
                    "unknown variant `nope`, expected one of " + std::string(kAllTypes) + " at line 1 column 14"},
        RefusedCase{R"({"since_ms":"x","type":"timeline_since",)", "EOF while parsing a value at line 1 column 40"},
        RefusedCase{R"({"type":"timeline_since"} x)", "missing field `since_ms`"},
        RefusedCase{R"({"type":"status"} x)", "trailing characters at line 1 column 19"},
        RefusedCase{R"({"type":"status"}{})", "trailing characters at line 1 column 18"},
        RefusedCase{nested_arrays(127), "recursion limit exceeded at line 1 column 148"},
        RefusedCase{R"(["status",1])", "invalid length 1, expected 0 elements in sequence"},
        RefusedCase{R"(["ping",1,2])", "invalid length 2, expected 0 elements in sequence"}));

INSTANTIATE_TEST_SUITE_P(
    FirstTypeFields, RefusedWith,
    ::testing::Values(
        RefusedCase{R"({"type":"timeline_since"})", "missing field `since_ms`"},
        RefusedCase{R"({"type":"timeline_since","since_ms":"123"})", "invalid type: string \"123\", expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":1.5})", "invalid type: floating point `1.5`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":-0})", "invalid type: floating point `-0.0`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":1.0})", "invalid type: floating point `1.0`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":2e3})",
                    "invalid type: floating point `2000.0`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":1e20})",
                    "invalid type: floating point `1e20`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":1e15})",
                    "invalid type: floating point `1000000000000000.0`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":-12e-5})",
                    "invalid type: floating point `-0.00012`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":1.25e-7})",
                    "invalid type: floating point `1.25e-7`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":9223372036854775808})",
                    "invalid value: integer `9223372036854775808`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":-9223372036854775809})",
                    "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":true})", "invalid type: boolean `true`, expected i64"},
        RefusedCase{R"({"type":"timeline_since","since_ms":"a\"b\\\n\u0001\u007f\u0085é"})",
                    "invalid type: string \"a\\\"b\\\\\\n\\u{1}\\u{7f}\\u{85}é\", expected i64"},
        RefusedCase{R"({"type":"recall_window","limit":-1})", "invalid value: integer `-1`, expected usize"},
        RefusedCase{R"({"type":"recall_window","limit":18446744073709551616})",
                    "invalid type: floating point `1.8446744073709552e19`, expected usize"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":65536,"mode":"exact"})",
                    "invalid value: integer `65536`, expected u16"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":1,"mode":"Exact"})",
                    "unknown variant `Exact`, expected `poster` or `exact`"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":1,"mode":{"exact":[]}})",
                    "invalid type: sequence, expected unit"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":1,"mode":{"exact":null,"exact":null}})",
                    "invalid value: map, expected map with a single key"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":1,"mode":null})",
                    "invalid type: null, expected string or map"},
        RefusedCase{R"({"type":"read_gop_frame","segment_id":"g","index":1})", "missing field `mode`"},
        RefusedCase{R"({"type":"read_thumbnail","moment_id":"m","max_edge":4294967296})",
                    "invalid value: integer `4294967296`, expected u32"},
        RefusedCase{R"({"type":"summary_history","limit":null})", "invalid type: null, expected usize"},
        RefusedCase{R"({"type":"record_stop","reason":"a","reason":null})", "duplicate field `reason`"},
        RefusedCase{R"({"type":"capture_set_paused","paused":1})", "invalid type: integer `1`, expected a boolean"},
        RefusedCase{R"({"type":"moments_list","session_id":{}})", "invalid type: map, expected a string"},
        RefusedCase{R"(["moment_at"])", "invalid length 0, expected struct variant Request::MomentAt with 1 element"},
        RefusedCase{R"(["moment_at",5,6])", "invalid length 2, expected 1 element in sequence"},
        RefusedCase{R"(["capture_set_paused"])",
                    "invalid length 0, expected struct variant Request::CaptureSetPaused with 2 elements"},
        RefusedCase{R"(["recall_window","s",1,2,3])", "invalid length 4, expected 3 elements in sequence"},
        RefusedCase{R"(["recall_window",1])", "invalid type: integer `1`, expected a string"}));

INSTANTIATE_TEST_SUITE_P(
    LaterTypeFields, RefusedWith,
    ::testing::Values(
        RefusedCase{R"({"type":"evidence_ax","moment_id":"m","digest_only":null})",
                    "invalid type: null, expected a boolean"},
        RefusedCase{R"({"type":"timeline_list","without_text":"yes"})",
                    "invalid type: string \"yes\", expected a boolean"},
        RefusedCase{R"({"type":"timeline_list","limit":-1})", "invalid value: integer `-1`, expected usize"},
        RefusedCase{R"({"type":"activity_spans","from_ms":1,"to_ms":2,"limit":-1})",
                    "invalid value: integer `-1`, expected usize"},
        RefusedCase{R"({"type":"memories_list","from_ms":1,"to_ms":2,"limit":null})",
                    "invalid type: null, expected usize"},
        RefusedCase{R"({"type":"activity_spans"})", "missing field `from_ms`"},
        RefusedCase{R"({"type":"activity_spans","to_ms":2})", "missing field `from_ms`"},
        RefusedCase{R"({"type":"activity_spans","from_ms":1})", "missing field `to_ms`"},
        RefusedCase{R"({"type":"ask"})", "missing field `question`"},
        RefusedCase{R"({"type":"chat_send","conversation_id":"c"})", "missing field `message`"},
        RefusedCase{R"({"type":"update_settings","storage_limit_bytes":-1})",
                    "invalid value: integer `-1`, expected u64"},
        RefusedCase{R"({"type":"update_settings","llm_provider":3})", "invalid type: integer `3`, expected a string"},
        RefusedCase{R"({"type":"llm_probe","provider":[]})", "invalid type: sequence, expected a string"},
        RefusedCase{R"({"type":"update_settings","excluded_domains":["a",1]})",
                    "invalid type: integer `1`, expected a string"},
        RefusedCase{R"({"type":"clear_history","scope":"Today"})",
                    "unknown variant `Today`, expected one of `last_hour`, `today`, `all`"},
        RefusedCase{R"({"type":"clear_history","scope":{}})", "invalid value: map, expected map with a single key"},
        RefusedCase{R"({"type":"clear_history","scope":{"Today":1}})",
                    "unknown variant `Today`, expected one of `last_hour`, `today`, `all`"},
        RefusedCase{R"({"type":"clear_history","scope":{"today":1}})", "invalid type: integer `1`, expected unit"},
        RefusedCase{R"({"type":"clear_history","scope":5})", "invalid type: integer `5`, expected string or map"},
        RefusedCase{R"({"type":"clear_history"})", "missing field `scope`"},
        RefusedCase{R"({"type":"download_models","pack_ids":null})", "invalid type: null, expected a sequence"},
        RefusedCase{R"({"type":"download_models","pack_ids":[1]})", "invalid type: integer `1`, expected a string"},
        RefusedCase{R"({"type":"evidence_ocr","moment_id":"m","moment_id":5})", "duplicate field `moment_id`"},
        RefusedCase{R"(["activity_spans",1])",
                    "invalid length 1, expected struct variant Request::ActivitySpans with 3 elements"},
        RefusedCase{R"(["update_settings"])",
                    "invalid length 0, expected struct variant Request::UpdateSettings with 11 elements"},
        RefusedCase{R"(["chat_send"])", "invalid length 1, expected struct variant Request::ChatSend with 2 elements"},
        RefusedCase{R"(["chat_stream","c"])",
                    "invalid length 1, expected struct variant Request::ChatStream with 2 elements"},
        RefusedCase{R"(["clear_history","all",1])", "invalid length 2, expected 1 element in sequence"}));

TEST(RequestDecoder, EveryWireNameNamesItsOwnType) {
    std::string_view names = kAllTypes;
    std::size_t count = 0;
    while (!names.empty()) {
        const std::size_t open = names.find('`');
        const std::size_t close = names.find('`', open + 1);
        const std::string name(names.substr(open + 1, close - open - 1));
        names.remove_prefix(std::min(names.size(), close + 3));
        ++count;
        auto decoded = decode_request_line(R"({"type":")" + name + "\"}");
        if (decoded) {
            EXPECT_EQ(wire_name(*decoded), name);
        } else {
            EXPECT_TRUE(decoded.error().message().starts_with("missing field `"))
                << name << ": " << decoded.error().message();
        }
    }
    EXPECT_EQ(count, 53U);
}

TEST(RequestDecoder, RepliesWithThePrefixedMessage) {
    auto decoded = decode_request_line(R"({"type":"timeline_since"})");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().reply_text(), "invalid request: missing field `since_ms`");
}

struct LoggingCase {
    std::string line;
    std::string message;
    bool may_be_logged;
};

// A settings line may carry the API key, so its faults name strings without their text; a
// message that repeats anything the client wrote is kept out of the log.
TEST(RequestDecoder, KeepsTheLineOutOfSecretRepliesAndTheLog) {
    const std::vector<LoggingCase> cases = {
        {R"({"type":"update_settings","storage_limit_bytes":"sk-secret"})", "invalid type: string, expected u64", true},
        {R"(["update_settings","sk-secret"])", "invalid type: string, expected a boolean", true},
        {R"({"type":"update_settings","excluded_domains":{"sk-secret":1}})", "invalid type: map, expected a sequence",
         true},
        {R"({"type":"update_settings","llm_api_key":12345})", "invalid type: integer `12345`, expected a string",
         false},
        {R"({"type":"timeline_since","since_ms":"x"})", "invalid type: string \"x\", expected i64", false},
        {R"("sk-secret")",
         "invalid type: string \"sk-secret\", expected internally tagged enum Request at line 1 column 11", false},
        {R"({"type":"sk-secret"})",
         "unknown variant `sk-secret`, expected one of " + std::string(kAllTypes) + " at line 1 column 19", false},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9", false},
        {R"({"type":"clear_history","scope":"Today"})",
         "unknown variant `Today`, expected one of `last_hour`, `today`, `all`", false},
        {R"({"type":"read_gop_frame","segment_id":"s","index":65536,"mode":"poster"})",
         "invalid value: integer `65536`, expected u16", false},
        {R"({"type":"timeline_since"})", "missing field `since_ms`", true},
        {R"({"type":"record_stop","reason":"a","reason":"b"})", "duplicate field `reason`", true},
        {R"({"type":"status"} x)", "trailing characters at line 1 column 19", true},
        {R"({"llm_api_key":"sk-secret","x":)", "EOF while parsing a value at line 1 column 31", true},
    };
    for (const auto& [line, message, may_be_logged] : cases) {
        auto decoded = decode_request_line(line);
        ASSERT_FALSE(decoded.has_value()) << line;
        EXPECT_EQ(decoded.error().message(), message) << line;
        EXPECT_EQ(decoded.error().may_be_logged(), may_be_logged) << line;
    }
}

TEST(RequestDecoder, KeepsTheApiKeyInASecureString) {
    auto settings = decode_request_line(R"({"type":"update_settings","llm_api_key":"sk-secret"})");
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(std::get<R::UpdateSettings>(settings->body).llm_api_key->view(), "sk-secret");
}

std::string repeated(std::string_view item, std::size_t count) {
    std::string out;
    out.reserve(count * (item.size() + 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += item;
    }
    return out;
}

// A line is refused where it crosses what any request can hold, ignored members included.
TEST(RequestDecoder, RefusesLinesPastWhatAnyRequestHolds) {
    const std::string too_many = fmt::format("request too large: more than {} values", kMaxRequestValues);
    // The list itself is one of the values.
    const auto domains = [](std::size_t count) {
        return R"({"type":"update_settings","excluded_domains":[)" + repeated(R"("d")", count) + "]}";
    };
    auto at_bound = decode_request_line(domains(kMaxRequestValues - 1));
    ASSERT_TRUE(at_bound.has_value()) << at_bound.error().message();
    EXPECT_EQ(std::get<R::UpdateSettings>(at_bound->body).exclusions.of(common::ExclusionKind::WebDomain)->size(),
              kMaxRequestValues - 1);
    auto past = decode_request_line(domains(kMaxRequestValues));
    ASSERT_FALSE(past.has_value());
    EXPECT_TRUE(past.error().message().starts_with(too_many + " at line 1 column ")) << past.error().message();
    EXPECT_TRUE(past.error().may_be_logged());

    const std::string elements = R"(["status",)" + repeated("0", kMaxRequestValues + 1) + "]";
    auto held = decode_request_line(elements);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().message(), fmt::format("{} at line 1 column {}", too_many, elements.size() - 1));
    auto ignored = decode_request_line(R"({"x":[)" + repeated("{}", kMaxRequestValues) + R"(],"type":"status"})");
    ASSERT_FALSE(ignored.has_value());
    EXPECT_TRUE(ignored.error().message().starts_with(too_many)) << ignored.error().message();

    // Keys count as text too; the array form has none.
    const auto message_of = [](std::size_t bytes) {
        return R"(["chat_send",null,")" + std::string(bytes, 'm') + R"("])";
    };
    auto longest = decode_request_line(message_of(kMaxRequestTextBytes));
    ASSERT_TRUE(longest.has_value()) << longest.error().message();
    EXPECT_EQ(std::get<R::ChatSend>(longest->body).message.size(), kMaxRequestTextBytes);
    auto too_long = decode_request_line(message_of(kMaxRequestTextBytes + 1));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message(),
              fmt::format("request too large: more than {} bytes of text at line 1 column {}", kMaxRequestTextBytes,
                          kMaxRequestTextBytes + 21));
}

TEST(RequestDecoder, NamesHistoryScopesAsTheyAreWritten) {
    EXPECT_EQ(history_scope_name(HistoryScope::LastHour), "last_hour");
    EXPECT_EQ(history_scope_name(HistoryScope::Today), "today");
    EXPECT_EQ(history_scope_name(HistoryScope::All), "all");
}

}  // namespace
}  // namespace vantorel::protocol
