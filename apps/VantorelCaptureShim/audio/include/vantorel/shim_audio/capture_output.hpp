// The capture stream's output: receives every audio buffer on the sample queue, asks the gate
// for its verdict (having it poll first when no poll since the buffer's arrival has judged it)
// and routes the buffer to the writer of its kind (hold, hold and release the
// cleared span, or cut both recordings off while an excluded application is in front). It owns
// the two segment writers (only when audio is recorded) and the gate (always), and reports a
// stream that stops by itself.
// Threading: `capture_did_output`, `suspend_audio` and `finish_audio` run on the sample queue
// only; `capture_did_stop_with_error` may come from any thread. The gate is safe from any thread.
#pragma once

#include <optional>

#include "vantorel/shim_audio/audio_gate.hpp"
#include "vantorel/shim_audio/audio_segment_writer.hpp"
#include "vantorel/audio/audio_capture.hpp"
#include "vantorel/audio/serial_queue.hpp"
#include "vantorel/shim_core/event_writer.hpp"
#include "vantorel/shim_core/options.hpp"

namespace vantorel::shim {

class CaptureOutput final : public audio::AudioCaptureDelegate {
public:
    // `sample_queue` is where buffers arrive and where the segments of a stream that stopped by
    // itself are finished; it must outlive the output.
    CaptureOutput(const Options& options, EventWriter& events, audio::SerialQueue& sample_queue,
                  ExcludedAudioGate::FrontApplicationLookup front_application);

    ExcludedAudioGate& audio_gate() { return audio_gate_; }

    void capture_did_output(audio::AudioSource source, audio::AudioSampleBuffer buffer) override;
    // Sends `failed` "stream_stopped" and finishes the open segments in the background, so that
    // what was recorded up to the stop is still reported.
    void capture_did_stop_with_error(const audio::AudioError& error) override;

    // Drops every held buffer and closes both open segments without waiting.
    void suspend_audio();
    // Drops every held buffer and closes both open segments, waiting (at most ten seconds per
    // writer) until every segment is complete and reported.
    void finish_audio();

private:
    void for_each_writer(FinishWait wait);

    EventWriter& events_;
    audio::SerialQueue& sample_queue_;
    std::optional<AudioSegmentWriter> system_audio_;
    std::optional<AudioSegmentWriter> microphone_;
    ExcludedAudioGate audio_gate_;
};

}  // namespace vantorel::shim
