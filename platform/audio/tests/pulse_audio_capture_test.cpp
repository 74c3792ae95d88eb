// The capture against the test session's sound server, with silence playing into its null sink
// so that the sink's monitor delivers sound from the moment a recording connects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vantorel/audio/audio_capture.hpp"
#include "vantorel/audio/serial_queue.hpp"
#include "vantorel/test_support/child_process.hpp"

namespace vantorel::audio {
namespace {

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
    test_support::ChildProcess playing(
        "/usr/bin/pacat", {"--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "/dev/zero"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    CountingDelegate delegate;
    SerialQueue queue("audio samples");
    for (int round = 0; round < 12; ++round) {
        auto capture = connect_audio_capture("vantorel-capture-test", delegate, queue);
        ASSERT_TRUE(capture) << capture.error().message;
        ASSERT_TRUE((*capture)->start()) << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE((*capture)->stop()) << round;
    }
    queue.sync([] {});
    EXPECT_GT(delegate.buffers.load(), 0) << "no sound was read at all";
    EXPECT_EQ(delegate.errors.load(), 0);
}

}  // namespace
}  // namespace vantorel::audio
