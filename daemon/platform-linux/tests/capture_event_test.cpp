// The helper's wire as the daemon reads and writes it, and the configuration's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantorel/platform_linux/capture_config.hpp"
#include "vantorel/platform_linux/capture_event.hpp"

namespace vantorel::platform_linux {
namespace {

using Event = CaptureEvent;

TEST(CaptureEventDecoding, AcceptsEachVariantByItsRules) {
    const std::vector<std::pair<std::string, Event>> cases = {
        {R"( {"width":1920,"event":"ready","height":1080,"display_id":4294967295} )",
         Event{Event::Ready{4294967295u, 1920, 1080}}},
        {R"({"event":"artifact","kind":"accessibility","path":"/s/a.json","content_type":"application/json",)"
         R"("started_at_ms":-9223372036854775808,"ended_at_ms":9223372036854775807,"byte_count":18446744073709551615,)"
         R"("request_id":"r","unknown":{"x":[1.5]}})",
         Event{Event::Artifact{ArtifactKind::Accessibility, "/s/a.json", "application/json",
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::uint64_t>::max(), "r"}}},
        {R"({"event":"artifact","kind":"system_audio","path":"/s/b","content_type":"audio/mp4","started_at_ms":1,)"
         R"("ended_at_ms":2,"byte_count":3})",
         Event{Event::Artifact{ArtifactKind::SystemAudio, "/s/b", "audio/mp4", 1, 2, 3, std::nullopt}}},
        {R"({"event":"failed","code":"startup","message":"no display"})",
         Event{Event::Failed{"startup", "no display"}}},
        {R"({"event":"stopped","code":7})", Event{Event::Stopped{}}},
    };
    for (const auto& [line, expected] : cases) {
        const auto decoded = decode_capture_event(line);
        ASSERT_TRUE(decoded) << line << ": " << decoded.error();
        EXPECT_EQ(*decoded, expected) << line;
    }
}

TEST(CaptureEventDecoding, RefusesLinesThatBreakTheRules) {
    const std::string artifact_tail =
        R"("path":"/s/a","content_type":"t","started_at_ms":1,"ended_at_ms":1,"byte_count":1)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hello", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "expected a JSON object"},
        {R"({"event":"ready","display_id":1,"width":1,"height":1} {})", "trailing characters at line 1 column 55"},
        {R"({"code":"x"})", "missing field `event`"},
        {R"({"event":"Ready","display_id":1,"width":1,"height":1})", "unknown variant `Ready` for `event`"},
        {R"({"event":"ready","display_id":4294967296,"width":1,"height":1})",
         "invalid type for `display_id`: expected an unsigned 32-bit integer"},
        {R"({"event":"ready","display_id":1,"width":-1,"height":1})",
         "invalid type for `width`: expected an unsigned 64-bit integer"},
        {R"({"event":"ready","display_id":1,"width":1.0,"height":1})",
         "invalid type for `width`: expected an unsigned 64-bit integer"},
        {R"({"event":"ready","display_id":1,"width":1})", "missing field `height`"},
        {R"({"event":"artifact","kind":"video",)" + artifact_tail + "}", "unknown variant `video` for `kind`"},
        {R"({"event":"artifact","kind":"screen",)" + artifact_tail + R"(,"request_id":5})",
         "invalid type for `request_id`: expected a string or null"},
        {R"({"event":"artifact","kind":"screen","path":"/s/a","content_type":"t","started_at_ms":9223372036854775808,"ended_at_ms":1,"byte_count":1})",
         "invalid type for `started_at_ms`: expected a signed 64-bit integer"},
        {R"({"event":"warning","code":"x","message":"y","code":"z"})", "duplicate field `code` at line 1 column 50"},
        {R"({"event":"warning","code":"x"})", "missing field `message`"},
        {R"({"event":"failed","code":1,"message":"y"})", "invalid type for `code`: expected a string"},
    };
    for (const auto& [line, message] : cases) {
        const auto decoded = decode_capture_event(line);
        ASSERT_FALSE(decoded) << line;
        EXPECT_EQ(decoded.error(), message) << line;
    }
}

TEST(CaptureEventRendering, ShowsTheDebugNameAndFieldsInOrder) {
    const std::vector<std::pair<Event, std::string>> cases = {
        {Event{Event::Ready{1, 1920, 1080}}, "Ready { display_id: 1, width: 1920, height: 1080 }"},
        {Event{Event::Warning{"x", "y \"quoted\"\n"}}, R"(Warning { code: "x", message: "y \"quoted\"\n" })"},
        {Event{Event::Failed{"startup", "m"}}, R"(Failed { code: "startup", message: "m" })"},
        {Event{Event::Stopped{}}, "Stopped"},
        {Event{Event::Artifact{ArtifactKind::SystemAudio, "/s/a.m4a", "audio/mp4", 1, 2, 3, std::nullopt}},
         R"(Artifact { kind: SystemAudio, path: "/s/a.m4a", content_type: "audio/mp4", started_at_ms: 1, ended_at_ms: 2, byte_count: 3, request_id: None })"},
        {Event{Event::Artifact{ArtifactKind::Screen, "/s/a.jpg", "image/jpeg", 1, 1, 0, "r"}},
         R"(Artifact { kind: Screen, path: "/s/a.jpg", content_type: "image/jpeg", started_at_ms: 1, ended_at_ms: 1, byte_count: 0, request_id: Some("r") })"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(debug_string(event), text);
}

TEST(ShimCommandEncoding, WritesCompactLinesWithTheCommandFirst) {
    EXPECT_EQ(encode_shim_command({ShimCommand::SetExcludedBundles{}}),
              "{\"command\":\"set_excluded_bundles\",\"bundle_ids\":[]}\n");
    EXPECT_EQ(encode_shim_command({ShimCommand::SetExcludedBundles{{"b", "a\"q"}}}),
              "{\"command\":\"set_excluded_bundles\",\"bundle_ids\":[\"b\",\"a\\\"q\"]}\n");
    EXPECT_EQ(encode_shim_command({ShimCommand::CaptureScreen{"0190-ab"}}),
              "{\"command\":\"capture_screen\",\"request_id\":\"0190-ab\"}\n");
    EXPECT_EQ(encode_shim_command({ShimCommand::Stop{}}), "{\"command\":\"stop\"}\n");
}

TEST(StagedFileName, TakesOnlyABareNameDirectlyInsideTheStagingDirectory) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/data/capture-staging/screen-1.jpg", "screen-1.jpg"},
        {"/data/capture-staging//screen-1.jpg", "screen-1.jpg"},
        {"/data/capture-staging/../settings.json", std::nullopt},
        {"/data/capture-staging/./screen-1.jpg", std::nullopt},
        {"/data/capture-staging/sub/screen-1.jpg", std::nullopt},
        {"/data/capture-staging/..", std::nullopt},
        {"/data/capture-staging/", std::nullopt},
        {"/data/capture-staging", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"screen-1.jpg", std::nullopt},
        {"/data/capture-staging-2/screen-1.jpg", std::nullopt},
        {std::string("/data/capture-staging/a\0b", 26), std::nullopt},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(staged_file_name(path, "/data/capture-staging"), name) << path;
        EXPECT_EQ(staged_file_name(path, "/data/capture-staging/"), name) << path;
    }
}

TEST(CaptureConfigCheck, ReportsTheFirstRuleThatFails) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::tuple<std::uint64_t, double, std::string>> cases = {
        {0, 0.5, "invalid capture configuration: audio_segment_seconds must be greater than zero"},
        {0, 1.5, "invalid capture configuration: audio_segment_seconds must be greater than zero"},
        {30, 1.5, "invalid capture configuration: jpeg_quality must be between 0 and 1"},
        {30, -0.1, "invalid capture configuration: jpeg_quality must be between 0 and 1"},
        {30, nan, "invalid capture configuration: jpeg_quality must be between 0 and 1"},
        {30, 0.0, ""},
        {30, 1.0, ""},
    };
    for (const auto& [seconds, quality, text] : cases) {
        const CaptureConfig config{.audio_segment_seconds = seconds, .jpeg_quality = quality};
        const auto valid = config.validate();
        EXPECT_EQ(valid ? std::string() : valid.error().text(), text) << seconds << " " << quality;
    }
}

TEST(CaptureConfigCheck, WritesTheQualityAsAPlainDecimal) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.95, "0.95"}, {1.0, "1"}, {0.0, "0"}, {0.00001, "0.00001"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(plain_decimal(value), text);
}

}  // namespace
}  // namespace vantorel::platform_linux
