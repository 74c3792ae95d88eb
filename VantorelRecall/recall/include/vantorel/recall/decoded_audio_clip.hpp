// An audio segment decoded for playback: the stored segment's bytes (an AAC .m4a, or any format
// FFmpeg reads) turned into interleaved signed 16-bit samples at the segment's own rate, one or
// two channels. The samples are what was heard: they are zeroed when the clip goes away.
// Threading: decode() blocks and runs off the GUI thread; a clip is read on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantorel::recall {

class DecodedAudioClip {
public:
    // None when the bytes are not audio FFmpeg can decode, or hold no samples.
    static std::shared_ptr<DecodedAudioClip> decode(std::span<const std::uint8_t> bytes);

    DecodedAudioClip(int sampleRate, int channels, std::vector<std::uint8_t> samples);
    ~DecodedAudioClip();
    DecodedAudioClip(const DecodedAudioClip&) = delete;
    DecodedAudioClip& operator=(const DecodedAudioClip&) = delete;

    [[nodiscard]] int sampleRate() const { return sampleRate_; }
    [[nodiscard]] int channels() const { return channels_; }
    [[nodiscard]] int bytesPerFrame() const { return channels_ * 2; }
    [[nodiscard]] const std::vector<std::uint8_t>& samples() const { return samples_; }
    [[nodiscard]] double duration() const;
    // The byte position of a time, on a frame boundary within the clip.
    [[nodiscard]] std::int64_t bytePosition(double seconds) const;

private:
    int sampleRate_;
    int channels_;
    std::vector<std::uint8_t> samples_;
};

}  // namespace vantorel::recall
