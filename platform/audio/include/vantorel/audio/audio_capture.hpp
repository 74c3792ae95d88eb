// System audio and the microphone from the sound server: the default sink's monitor and the
// default source, recorded as 32-bit float at 48000 Hz (system audio in two channels, the
// microphone in the source's own channel count), delivered as sample buffers on the caller's
// serial sample queue. A recording that the server ends or refuses later, or a lost connection,
// stops both recordings and is reported once to the delegate.
// Threading: `start` and `stop` are called from one thread (the helper's main task). Buffers reach
// the delegate on the sample queue only; the stop report comes from the capture's own thread.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "vantorel/audio/audio_error.hpp"
#include "vantorel/audio/sample_buffer.hpp"
#include "vantorel/audio/serial_queue.hpp"

namespace vantorel::audio {

enum class AudioSource { SystemAudio, Microphone };

class AudioCaptureDelegate {
public:
    virtual ~AudioCaptureDelegate() = default;
    // On the sample queue.
    virtual void capture_did_output(AudioSource source, AudioSampleBuffer buffer) = 0;
    // On the capture's own thread, at most once, and never after `stop` has returned.
    virtual void capture_did_stop_with_error(const AudioError& error) = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Opens both recordings and waits until the server runs them.
    virtual std::expected<void, AudioError> start() = 0;
    // Ends both recordings; no buffer is posted to the sample queue after it returns. Stopping a
    // capture that stopped by itself, or was never started, succeeds.
    virtual std::expected<void, AudioError> stop() = 0;
};

// Connects to the sound server named by the environment (`PULSE_SERVER`, else the session's).
// The delegate and the queue must outlive the capture.
std::expected<std::unique_ptr<AudioCapture>, AudioError> connect_audio_capture(std::string_view client_name,
                                                                               AudioCaptureDelegate& delegate,
                                                                               SerialQueue& sample_queue);

}  // namespace vantorel::audio
