// AAC segment files checked with ffprobe: channels from the settings, the sample rate, the
// duration of what was appended, and no file under the final name before `finish`.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "vantorel/audio/aac_file_writer.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::audio {
namespace {

namespace fs = std::filesystem;

nlohmann::json probe(const fs::path& file) {
    return nlohmann::json::parse(test_support::command_output(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration -of json '" +
        file.string() + "'"));
}

AudioSampleBuffer tone(std::uint32_t rate, std::uint32_t channels, std::size_t frames) {
    AudioSampleBuffer buffer{rate, channels, 0, {}};
    for (std::size_t i = 0; i < frames * channels; ++i)
        buffer.samples.push_back(0.3f * std::sin(static_cast<float>(i / channels) * 0.06f));
    return buffer;
}

TEST(AacFileWriter, WritesWholeM4aFilesInTheRequestedChannels) {
    const test_support::TempDir temp;
    const fs::path& directory = temp.path();
    struct Case {
        std::uint32_t source_rate, source_channels, channels;
    };
    for (const Case c : {Case{48000, 2, 2}, Case{48000, 1, 1}, Case{44100, 6, 2}}) {
        const fs::path path = directory / ("segment-" + std::to_string(c.source_channels) + ".m4a");
        const fs::path failing = directory / ("failing-" + std::to_string(c.source_channels) + ".m4a");
        auto writer =
            AacFileWriter::create(failing, AacSettings{48000, c.channels, 96000}, {c.source_rate, c.source_channels});
        ASSERT_TRUE(writer) << writer.error().message;
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE((*writer)->append(tone(c.source_rate, c.source_channels, c.source_rate / 50)));
        EXPECT_FALSE(fs::exists(failing));
        // Another format in the same segment is refused.
        EXPECT_EQ((*writer)->append(tone(8000, 1, 80)).error().message, "audio input is unsupported");
        EXPECT_FALSE((*writer)->is_ready_for_more_media_data());
        EXPECT_FALSE((*writer)->finish());
        writer = AacFileWriter::create(path, AacSettings{48000, c.channels, 96000}, {c.source_rate, c.source_channels});
        ASSERT_TRUE(writer);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE((*writer)->append(tone(c.source_rate, c.source_channels, c.source_rate / 50)));
        ASSERT_TRUE((*writer)->finish());
        const auto probed = probe(path);
        EXPECT_EQ(probed["streams"][0]["codec_name"], "aac");
        EXPECT_EQ(probed["streams"][0]["sample_rate"], "48000");
        EXPECT_EQ(probed["streams"][0]["channels"], c.channels);
        EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 1.0, 0.05);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    }
    // Only the three finished files: a failed writer's temporary file never takes the final name
    // and goes with the writer.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(directory)) left.push_back(entry.path().filename());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<fs::path>{"segment-1.m4a", "segment-2.m4a", "segment-6.m4a"}));
    EXPECT_EQ(AacFileWriter::create(directory / "x.m4a", AacSettings{}, {48000, 0}).error().message,
              "audio input is unsupported");
}

}  // namespace
}  // namespace vantorel::audio
