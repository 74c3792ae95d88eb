#include "vantorel/shim_core/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::shim {
namespace {

std::expected<Options, ShimError> parse(std::vector<std::string_view> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/VantorelCaptureShim");
    return Options::parse(arguments);
}

struct RefusedCase {
    std::vector<std::string_view> arguments;
    std::string message;
};

TEST(OptionsTest, RefusesWithTheOptionMessage) {
    const std::vector<RefusedCase> cases = {
        {{}, "--output-dir is required"},
        {{"--no-audio"}, "--output-dir is required"},
        {{"--output-dir"}, "missing value for --output-dir"},
        {{"--verbose"}, "missing value for --verbose"},
        {{"--verbose", "1", "--output-dir", "/a"}, "unknown option --verbose"},
        {{"--output-dir", "/a", "--Output-Dir", "/b"}, "unknown option --Output-Dir"},
        {{"--output-dir", "/a", "--jpeg-quality", "1.01"}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--jpeg-quality", "-0.1"}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--jpeg-quality", " 0.5"}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--jpeg-quality", "nan"}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--jpeg-quality", "0.5x"}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--jpeg-quality", ""}, "JPEG quality must be between zero and one"},
        {{"--output-dir", "/a", "--audio-segment-seconds", "0"}, "audio segment duration must be positive"},
        {{"--output-dir", "/a", "--audio-segment-seconds", "-5"}, "audio segment duration must be positive"},
        {{"--output-dir", "/a", "--audio-segment-seconds", "nan"}, "audio segment duration must be positive"},
        {{"--output-dir", "/a", "--audio-segment-seconds", "\t10"}, "audio segment duration must be positive"},
        // The first failure ends parsing.
        {{"--jpeg-quality", "2", "--bogus", "x"}, "JPEG quality must be between zero and one"},
    };
    for (const RefusedCase& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_FALSE(parsed.has_value()) << c.message;
        EXPECT_EQ(parsed.error().kind(), ShimErrorKind::InvalidArguments);
        EXPECT_EQ(parsed.error().description(), c.message);
    }
}

TEST(OptionsTest, DefaultsAndAcceptedValues) {
    const auto defaults = parse({"--output-dir", "/out"});
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->output_directory, "/out");
    EXPECT_EQ(defaults->audio_segment_seconds, 300.0);
    EXPECT_EQ(defaults->jpeg_quality, 0.95);
    EXPECT_TRUE(defaults->record_audio);

    const auto set = parse({"--no-audio", "--output-dir", "/a", "--jpeg-quality", "0", "--audio-segment-seconds", "1e1",
                            "--output-dir", "/b", "--no-audio"});
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->output_directory, "/b");
    EXPECT_EQ(set->jpeg_quality, 0.0);
    EXPECT_EQ(set->audio_segment_seconds, 10.0);
    EXPECT_FALSE(set->record_audio);

    EXPECT_EQ(parse({"--output-dir", "/a", "--jpeg-quality", "1"})->jpeg_quality, 1.0);
}

TEST(OptionsTest, ValueIsTakenAsItStands) {
    // A value that looks like an option is still the value; audio stays on.
    const auto parsed = parse({"--output-dir", "--no-audio"});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->output_directory.filename(), "--no-audio");
    EXPECT_TRUE(parsed->output_directory.is_absolute());
    EXPECT_TRUE(parsed->record_audio);
}

}  // namespace
}  // namespace vantorel::shim
