// One AAC file in the MPEG-4 audio container (.m4a, "audio/mp4"), written by FFmpeg's own AAC
// encoder from captured sample buffers. The file grows as a common::AtomicFileStream under the
// hidden name ".<stem>.partial.m4a" in the target's directory (mode 0600) and is moved to its
// final name only by `finish`, once it is whole and on stable storage, so the final name never
// shows a partial file. Samples are resampled to the settings' rate and mixed to its
// channel count; they are laid end to end, so time that was not appended is simply absent.
// Threading: not thread-safe; one thread at a time may use a writer (appends on one thread,
// `finish` later on another is fine when the hand-over is ordered).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "vantorel/audio/audio_error.hpp"
#include "vantorel/audio/sample_buffer.hpp"

namespace vantorel::audio {

struct AacSettings {
    std::uint32_t sample_rate = 48000;
    std::uint32_t channels = 2;  // 1 or 2
    std::uint32_t bit_rate = 96000;
};

// The format of the samples the writer will be given: that of a segment's first buffer.
struct SourceFormat {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
};

class AacFileWriter {
public:
    // Creates the temporary file, the encoder and the container, and writes the header. Fails with
    // `UnsupportedInput` when the source format or the settings cannot be encoded.
    static std::expected<std::unique_ptr<AacFileWriter>, AudioError> create(const std::filesystem::path& path,
                                                                            const AacSettings& settings,
                                                                            const SourceFormat& source);
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;
    // A writer that was not finished successfully removes its temporary file.
    ~AacFileWriter();

    const std::filesystem::path& path() const;
    // False once an append or the finish has failed, or after `finish`.
    bool is_ready_for_more_media_data() const;
    // Fails when the buffer's format is not the source format or encoding fails; a failed writer
    // takes no further samples.
    std::expected<void, AudioError> append(const AudioSampleBuffer& buffer);
    // Encodes what is left, completes the container, flushes the file to stable storage and
    // renames it to `path()`.
    std::expected<void, AudioError> finish();

private:
    struct State;
    explicit AacFileWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantorel::audio
