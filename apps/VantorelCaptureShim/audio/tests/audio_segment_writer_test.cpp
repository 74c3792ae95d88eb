// The segment writer and the stream output with real AAC files in a temporary directory: the
// release interval, the hold cap, rollover on media time, cutting both kinds for an excluded
// application, and a stream that stops by itself. Events are read back from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "vantorel/shim_audio/capture_output.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/wall_clock_step.hpp"

namespace vantorel::shim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t second_ns = 1'000'000'000;

// 10 ms of stereo sound at 48 kHz with its media time.
audio::AudioSampleBuffer buffer_at(std::int64_t pts_ns, std::uint32_t channels = 2) {
    audio::AudioSampleBuffer buffer;
    buffer.sample_rate = 48000;
    buffer.channels = channels;
    buffer.presentation_time_ns = pts_ns;
    buffer.samples.assign(480 * channels, 0.25f);
    return buffer;
}

class AudioWriterTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override {
        directory_ = temp_.path();
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
        events_ = std::make_unique<EventWriter>(pipe_[1]);
    }
    void TearDown() override {
        close(pipe_[0]);
        close(pipe_[1]);
    }

    std::vector<json> sent_events() {
        std::string text;
        std::array<char, 4096> chunk{};
        ssize_t count;
        while ((count = read(pipe_[0], chunk.data(), chunk.size())) > 0)
            text.append(chunk.data(), static_cast<std::size_t>(count));
        std::vector<json> events;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
        return events;
    }

    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
    }

    fs::path directory_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<EventWriter> events_;
};

TEST_F(AudioWriterTest, ReleasesTheClosedIntervalAndCapsWhatItHolds) {
    AudioSegmentWriter writer(ArtifactKind::SystemAudio, directory_, 300, *events_);
    for (const std::uint64_t arrived : {99u, 100u, 150u, 200u, 201u})
        writer.hold(buffer_at(arrived * 10'000'000), arrived);
    writer.hold(audio::AudioSampleBuffer{}, 150);  // not a valid buffer: ignored
    writer.release(100, 200);
    EXPECT_EQ(writer.pending_count(), 1u);  // only the one after `through` is kept
    for (std::uint64_t i = 0; i < 70; ++i) writer.hold(buffer_at(static_cast<std::int64_t>(i)), 1000 + i);
    EXPECT_EQ(writer.pending_count(), AudioSegmentWriter::max_pending);
    writer.discard_pending();
    writer.finish_segment(FinishWait::UntilCompleted);
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("kind"), "system_audio");
    EXPECT_EQ(events[0].at("byte_count").get<std::uint64_t>(), fs::file_size(events[0].at("path").get<std::string>()));
    EXPECT_EQ(files(), 1u);
}

TEST_F(AudioWriterTest, ABufferAtTheSegmentLengthOpensTheNextSegment) {
    AudioSegmentWriter writer(ArtifactKind::Microphone, directory_, 1, *events_);
    for (const std::int64_t pts : {std::int64_t{0}, second_ns - 1, second_ns, 2 * second_ns - 10}) {
        writer.hold(buffer_at(pts, 1), 1);
        writer.release(1, 1);
    }
    // The first segment was finished in the background; the final finish waits for both.
    writer.finish_segment(FinishWait::UntilCompleted);
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].at("path"), events[1].at("path"));
    EXPECT_EQ(files(), 2u);
}

TEST_F(AudioWriterTest, ASegmentCompletingInTheBackgroundIsWholeWhenItsWriterGoes) {
    {
        AudioSegmentWriter writer(ArtifactKind::SystemAudio, directory_, 300, *events_);
        writer.hold(buffer_at(0), 1);
        writer.release(1, 1);
        writer.finish_segment(FinishWait::InBackground);
    }
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("byte_count").get<std::uint64_t>(), fs::file_size(events[0].at("path").get<std::string>()));
}

// The wall clock set back an hour or on a day while a segment records: the segment keeps the
// start it was opened at and its own length.
TEST_F(AudioWriterTest, ASegmentKeepsItsLengthWhenTheWallClockIsSetWhileItRecords) {
    for (const std::chrono::milliseconds step :
         {std::chrono::milliseconds(-std::chrono::hours(1)), std::chrono::milliseconds(std::chrono::hours(24))}) {
        AudioSegmentWriter writer(ArtifactKind::Microphone, directory_, 300, *events_);
        const std::int64_t opened_ms = wall_clock_ms();
        writer.hold(buffer_at(0), 1);
        writer.release(1, 1);
        // The segment records 50 ms before the clock is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            const test_support::ScopedWallClockStep stepped(step);
            writer.finish_segment(FinishWait::UntilCompleted);
        }
        const auto events = sent_events();
        ASSERT_EQ(events.size(), 1u) << step.count();
        const auto started = events[0].at("started_at_ms").get<std::int64_t>();
        const auto ended = events[0].at("ended_at_ms").get<std::int64_t>();
        EXPECT_NEAR(static_cast<double>(started), static_cast<double>(opened_ms), 1'000.0) << step.count();
        EXPECT_GE(ended - started, 50) << step.count();
        EXPECT_LT(ended - started, 10'000) << step.count();
    }
}

// The capture stamps each buffer with the time its last frame arrived; a buffer is judged by
// that time, not by when it is routed, and one that no poll has judged yet has the gate poll.
TEST_F(AudioWriterTest, ABufferIsJudgedByTheArrivalItCarries) {
    Options options;
    options.output_directory = directory_;
    options.audio_segment_seconds = 300;
    audio::SerialQueue queue("test.samples");
    CaptureOutput output(options, *events_, queue, [] { return std::optional<std::string>{}; });
    const std::uint64_t before_the_clear_interval = audio::uptime_ns();
    output.audio_gate().set_excluded({});
    output.audio_gate().refresh();  // clear from here on
    auto early = buffer_at(0);
    early.arrived_at_ns = before_the_clear_interval;
    queue.sync([&] { output.capture_did_output(audio::AudioSource::Microphone, std::move(early)); });
    EXPECT_EQ(files(), 0u) << "heard before the clear interval, yet written";
    // Arrived after every poll so far: routing it polls, and it is written at once.
    queue.sync([&] { output.capture_did_output(audio::AudioSource::Microphone, buffer_at(10'000'000)); });
    EXPECT_EQ(files(), 1u);
    queue.sync([&] { output.finish_audio(); });
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("kind"), "microphone");
}

TEST_F(AudioWriterTest, AnExcludedApplicationCutsBothKindsAndAStoppedStreamIsStillReported) {
    Options options;
    options.output_directory = directory_;
    options.audio_segment_seconds = 300;
    audio::SerialQueue queue("test.samples");
    std::optional<std::string> front;
    CaptureOutput output(options, *events_, queue, [&] { return front; });
    output.audio_gate().set_excluded({"org.example.bank"});
    output.audio_gate().refresh();  // clear from here on
    // Arrivals are read from the uptime clock, so each buffer has the gate poll as it is routed.
    const auto deliver = [&](audio::AudioSource source, std::int64_t pts) {
        queue.sync([&] { output.capture_did_output(source, buffer_at(pts)); });
    };
    for (std::int64_t i = 0; i < 3; ++i) {
        deliver(audio::AudioSource::SystemAudio, i * 10'000'000);
        deliver(audio::AudioSource::Microphone, i * 10'000'000);
    }
    front = "org.example.bank";
    deliver(audio::AudioSource::SystemAudio, 40'000'000);  // closes both open segments
    front.reset();
    for (std::int64_t i = 5; i < 8; ++i) deliver(audio::AudioSource::Microphone, i * 10'000'000);

    output.capture_did_stop_with_error(audio::AudioError{audio::AudioErrorCode::ConnectionFailed, "gone"});
    queue.sync([&] { output.finish_audio(); });
    const auto events = sent_events();
    ASSERT_EQ(events.size(), 4u);
    std::multiset<std::string> kinds;
    for (const json& event : events) {
        if (event.at("event") == "artifact") kinds.insert(event.at("kind").get<std::string>());
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{"microphone", "microphone", "system_audio"}));
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         json({{"event", "failed"}, {"code", "stream_stopped"}, {"message", "gone"}})),
              1);
    EXPECT_EQ(files(), 3u);
}

}  // namespace
}  // namespace vantorel::shim
