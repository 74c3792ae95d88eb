// The capture against the test session's sound server, with silence playing into its null sink
// so that the sink's monitor delivers sound from the moment a recording connects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vantorel/audio/audio_capture.hpp"
#include "vantorel/audio/serial_queue.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::audio {
namespace {

// Silence played into the null sink for as long as the value lives, flowing once it is made.
// The monitor hands sound over at an even pace only a while after the player's stream is up and
// the sink runs, and the server shows no state for that: the wait is a length of time.
class SilencePlaying {
public:
    SilencePlaying() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

private:
    test_support::ChildProcess pacat_{
        "/usr/bin/pacat", {"--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "/dev/zero"}};
};

class CountingDelegate final : public AudioCaptureDelegate {
public:
    void capture_did_output(AudioSource, AudioSampleBuffer buffer) override {
        if (buffer.sample_rate > 0 && buffer.channels > 0) ++buffers;
    }
    void capture_did_stop_with_error(const AudioError&) override { ++errors; }

    std::atomic<int> buffers = 0;
    std::atomic<int> errors = 0;
};

// Sound can arrive on the first recording while the second is still connecting, before the
// start has noted the first one's format; every start and stop must survive that.
TEST(PulseAudioCapture, StartsAndStopsWhileSoundIsAlreadyFlowing) {
    const SilencePlaying playing;
    CountingDelegate delegate;
    SerialQueue queue("audio samples");
    for (int round = 0; round < 12; ++round) {
        auto capture = connect_audio_capture("vantorel-capture-test", delegate, queue);
        ASSERT_TRUE(capture) << capture.error().message;
        ASSERT_TRUE((*capture)->start()) << round;
        // Sound arrives while the recording runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE((*capture)->stop()) << round;
    }
    queue.sync([] {});
    EXPECT_GT(delegate.buffers.load(), 0) << "no sound was read at all";
    EXPECT_EQ(delegate.errors.load(), 0);
}

// Counts the system-audio frames handed over, readable while the capture runs.
class FrameCountingDelegate final : public AudioCaptureDelegate {
public:
    void capture_did_output(AudioSource source, AudioSampleBuffer buffer) override {
        if (source == AudioSource::SystemAudio) frames += buffer.frame_count();
    }
    void capture_did_stop_with_error(const AudioError&) override {}

    // Waits until sound is handed over after `seen` frames, then for the rest of that hand-over.
    std::uint64_t next_hand_over(std::uint64_t seen, SerialQueue& queue) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (frames.load() == seen && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        queue.sync([] {});
        return frames.load();
    }

    std::atomic<std::uint64_t> frames = 0;
};

// The server hands sound over a fragment at a time; a stop between two fragments still hands
// over what was heard since the last one.
TEST(PulseAudioCapture, AStopHandsOverTheSoundSinceTheLastFragment) {
    const SilencePlaying playing;
    FrameCountingDelegate delegate;
    SerialQueue queue("audio samples");
    auto capture = connect_audio_capture("vantorel-capture-test", delegate, queue);
    ASSERT_TRUE(capture) << capture.error().message;
    ASSERT_TRUE((*capture)->start());
    const std::uint64_t flowing = delegate.next_hand_over(0, queue);
    ASSERT_GT(flowing, 0u) << "no sound within 5 s";
    const std::uint64_t handed_over = delegate.next_hand_over(flowing, queue);
    ASSERT_GT(handed_over, flowing) << "no second fragment within 5 s";
    // Sound heard since that fragment, for the stop to hand over.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    queue.sync([] {});
    const std::uint64_t before_stop = delegate.frames.load();
    ASSERT_TRUE((*capture)->stop());
    queue.sync([] {});
    // What the stop itself hands over. No length is asked of it: a loaded machine's sound server
    // can fall far behind the clock, while a stop that drops the part since the last fragment
    // hands over none at all.
    EXPECT_GT(delegate.frames.load() - before_stop, 0u)
        << "the stop handed over none of the sound since the last fragment";
}

// Buffers as one recording delivers them, with the uptime at each delivery.
class RecordingDelegate final : public AudioCaptureDelegate {
public:
    struct Delivered {
        AudioSampleBuffer buffer;
        std::uint64_t delivered_at = 0;
    };

    void capture_did_output(AudioSource source, AudioSampleBuffer buffer) override {
        if (source == AudioSource::SystemAudio) delivered.push_back({std::move(buffer), uptime_ns()});
    }
    void capture_did_stop_with_error(const AudioError&) override {}

    // How many buffers have been delivered, read on the sample queue.
    std::size_t count(SerialQueue& queue) const {
        std::size_t seen = 0;
        queue.sync([&] { seen = delivered.size(); });
        return seen;
    }

    std::vector<Delivered> delivered;  // on the sample queue
};

// The server hands over long fragments; they reach the delegate as short buffers that follow one
// another on the media clock, each stamped no later than its delivery, in arrival order.
TEST(PulseAudioCapture, SoundComesInShortBuffersEachWithItsOwnArrival) {
    const SilencePlaying playing;
    RecordingDelegate delegate;
    SerialQueue queue("audio samples");
    auto capture = connect_audio_capture("vantorel-capture-test", delegate, queue);
    ASSERT_TRUE(capture) << capture.error().message;
    ASSERT_TRUE((*capture)->start());
    // A hundred buffers, many fragments' worth, however far behind the clock the server runs.
    constexpr std::size_t kManyFragmentsOfBuffers = 100;
    ASSERT_TRUE(test_support::eventually([&] { return delegate.count(queue) >= kManyFragmentsOfBuffers; },
                                         std::chrono::seconds(20)))
        << delegate.count(queue) << " buffers";
    ASSERT_TRUE((*capture)->stop());
    queue.sync([] {});
    const auto& delivered = delegate.delivered;
    ASSERT_GT(delivered.size(), 10u);
    std::size_t shared_arrivals = 0;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const AudioSampleBuffer& buffer = delivered[i].buffer;
        EXPECT_LE(buffer.frame_count(), buffer.sample_rate / 50) << i;
        EXPECT_GT(buffer.arrived_at_ns, 0u) << i;
        EXPECT_LE(buffer.arrived_at_ns, delivered[i].delivered_at) << i;
        if (i == 0) continue;
        const AudioSampleBuffer& previous = delivered[i - 1].buffer;
        const auto step = static_cast<std::int64_t>(previous.frame_count() * 1'000'000'000ull / previous.sample_rate);
        EXPECT_NEAR(buffer.presentation_time_ns - previous.presentation_time_ns, step, 1) << i;
        EXPECT_GE(buffer.arrived_at_ns, previous.arrived_at_ns) << i;
        shared_arrivals += buffer.arrived_at_ns == previous.arrived_at_ns;
    }
    // Buffers cut from one fragment arrived one after another, not all at once: stamped at once,
    // all but the first of a fragment's buffers would share the arrival before them. A fragment
    // read late has some share it too, and on a busy machine reads are late often.
    EXPECT_LT(shared_arrivals, delivered.size() / 2);
}

}  // namespace
}  // namespace vantorel::audio
