#include "vantorel/audio/aac_file_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "vantorel/common/atomic_file_stream.hpp"
#include "vantorel/common/write_all.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vantorel::audio {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t io_buffer_bytes = 64 * 1024;

std::string av_error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

AudioError encoder_error(std::string_view step, int code) {
    return AudioError{AudioErrorCode::EncoderFailed, fmt::format("{}: {}", step, av_error_text(code))};
}

fs::path temporary_path_for(const fs::path& path) {
    return path.parent_path() / ("." + path.stem().string() + ".partial" + path.extension().string());
}

// The muxer writes through the descriptor the writer created itself, so the file's mode and the
// refusal to follow links are ours and not the library's.
int write_to_descriptor(void* opaque, std::uint8_t* bytes, int size) {
    const int fd = *static_cast<int*>(opaque);
    if (const int error = common::write_all(fd, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)));
        error != 0) {
        return AVERROR(error);
    }
    return size;
}

std::int64_t seek_descriptor(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

AudioError file_error(const common::FileError& error) {
    return AudioError{AudioErrorCode::FileFailed, error.text()};
}

}  // namespace

struct AacFileWriter::State {
    fs::path path;
    fs::path temporary;
    AacSettings settings;
    SourceFormat source;
    std::optional<common::AtomicFileStream> file;
    int fd = -1;  // the file's descriptor while it is open, for the muxer's callbacks
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t encoded_samples = 0;   // pts of the next encoded frame, in samples
    std::optional<AudioError> failure;  // the first error; the writer takes nothing after it
    bool finished = false;

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo != nullptr) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        if (container != nullptr) avformat_free_context(container);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    std::expected<void, AudioError> open() {
        auto created = common::AtomicFileStream::create(path, temporary, 0600);
        if (!created) return std::unexpected(file_error(created.error()));
        file.emplace(std::move(*created));
        fd = file->descriptor();

        auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
        if (io_buffer == nullptr) return std::unexpected(encoder_error("allocate the output buffer", AVERROR(ENOMEM)));
        io = avio_alloc_context(io_buffer, io_buffer_bytes, 1, &fd, nullptr, write_to_descriptor, seek_descriptor);
        if (io == nullptr) {
            av_free(io_buffer);
            return std::unexpected(encoder_error("allocate the output", AVERROR(ENOMEM)));
        }

        // "ipod" is the muxer of the M4A flavour of MPEG-4.
        if (const int error = avformat_alloc_output_context2(&container, nullptr, "ipod", nullptr); error < 0) {
            return std::unexpected(encoder_error("create the M4A container", error));
        }
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;

        if (auto opened = open_encoder(); !opened) return opened;

        stream = avformat_new_stream(container, nullptr);
        if (stream == nullptr) return std::unexpected(encoder_error("add the audio track", AVERROR(ENOMEM)));
        stream->time_base = AVRational{1, static_cast<int>(settings.sample_rate)};
        if (const int error = avcodec_parameters_from_context(stream->codecpar, encoder); error < 0) {
            return std::unexpected(encoder_error("describe the audio track", error));
        }
        if (const int error = avformat_write_header(container, nullptr); error < 0) {
            return std::unexpected(encoder_error("start writing", error));
        }
        return {};
    }

    std::expected<void, AudioError> open_encoder() {
        const AudioError unsupported{AudioErrorCode::UnsupportedInput, "audio input is unsupported"};
        if (source.sample_rate == 0 || source.channels == 0 || settings.channels < 1 || settings.channels > 2 ||
            settings.sample_rate == 0) {
            return std::unexpected(unsupported);
        }
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (codec == nullptr) return std::unexpected(unsupported);
        encoder = avcodec_alloc_context3(codec);
        if (encoder == nullptr) return std::unexpected(encoder_error("allocate the encoder", AVERROR(ENOMEM)));
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = static_cast<int>(settings.sample_rate);
        encoder->bit_rate = settings.bit_rate;
        encoder->time_base = AVRational{1, static_cast<int>(settings.sample_rate)};
        av_channel_layout_default(&encoder->ch_layout, static_cast<int>(settings.channels));
        if (container->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The fast quantiser search: the same AAC-LC stream at the same bit rate for about two
        // thirds of the default search's CPU, which a recording pays for every second it runs.
        av_opt_set(encoder->priv_data, "aac_coder", "fast", 0);
        if (const int error = avcodec_open2(encoder, codec, nullptr); error < 0) {
            return std::unexpected(encoder_error("open the AAC encoder", error));
        }

        AVChannelLayout input_layout{};
        av_channel_layout_default(&input_layout, static_cast<int>(source.channels));
        const int configured =
            swr_alloc_set_opts2(&resampler, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate,
                                &input_layout, AV_SAMPLE_FMT_FLT, static_cast<int>(source.sample_rate), 0, nullptr);
        av_channel_layout_uninit(&input_layout);
        if (configured < 0 || swr_init(resampler) < 0) return std::unexpected(unsupported);

        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, static_cast<int>(settings.channels), encoder->frame_size * 4);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (fifo == nullptr || frame == nullptr || packet == nullptr) {
            return std::unexpected(encoder_error("allocate the encoder buffers", AVERROR(ENOMEM)));
        }
        return {};
    }

    std::expected<void, AudioError> fail(AudioError error) {
        if (!failure) failure = error;
        return std::unexpected(std::move(error));
    }

    // Converts `frames` input frames (none: what the resampler still holds) into the FIFO.
    std::expected<void, AudioError> resample(const float* samples, int frames) {
        const int capacity = swr_get_out_samples(resampler, frames);
        if (capacity < 0) return fail(encoder_error("resample", capacity));
        if (capacity == 0) return {};
        std::uint8_t** planes = nullptr;
        if (const int error = av_samples_alloc_array_and_samples(&planes, nullptr, static_cast<int>(settings.channels),
                                                                 capacity, AV_SAMPLE_FMT_FLTP, 0);
            error < 0) {
            return fail(encoder_error("resample", error));
        }
        const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
        const int converted = swr_convert(resampler, planes, capacity, samples ? &input : nullptr, frames);
        int queued = 0;
        if (converted > 0) queued = av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), converted);
        av_freep(&planes[0]);
        av_freep(&planes);
        if (converted < 0) return fail(encoder_error("resample", converted));
        if (queued < converted) return fail(encoder_error("queue samples", queued < 0 ? queued : AVERROR(ENOMEM)));
        return {};
    }

    std::expected<void, AudioError> write_packets() {
        while (true) {
            const int received = avcodec_receive_packet(encoder, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
            if (received < 0) return fail(encoder_error("encode", received));
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(container, packet);
            if (written < 0) return fail(encoder_error("write", written));
        }
    }

    // Encodes whole encoder frames from the FIFO; with `drain`, the short rest as a last frame.
    std::expected<void, AudioError> encode_queued(bool drain) {
        while (av_audio_fifo_size(fifo) >= encoder->frame_size || (drain && av_audio_fifo_size(fifo) > 0)) {
            const int frames = std::min(av_audio_fifo_size(fifo), encoder->frame_size);
            av_frame_unref(frame);
            frame->nb_samples = frames;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            if (const int error = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout); error < 0) {
                return fail(encoder_error("encode", error));
            }
            if (const int error = av_frame_get_buffer(frame, 0); error < 0) return fail(encoder_error("encode", error));
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frames) < frames) {
                return fail(encoder_error("encode", AVERROR_BUG));
            }
            frame->pts = encoded_samples;
            encoded_samples += frames;
            if (const int error = avcodec_send_frame(encoder, frame); error < 0)
                return fail(encoder_error("encode", error));
            if (auto written = write_packets(); !written) return written;
        }
        return {};
    }
};

AacFileWriter::AacFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

AacFileWriter::~AacFileWriter() = default;

std::expected<std::unique_ptr<AacFileWriter>, AudioError> AacFileWriter::create(const fs::path& path,
                                                                                const AacSettings& settings,
                                                                                const SourceFormat& source) {
    // The library's own log would land among the helper's lines; its errors reach the caller.
    static const bool library_log_silenced = (av_log_set_level(AV_LOG_QUIET), true);
    (void)library_log_silenced;
    auto state = std::make_unique<State>();
    state->path = path;
    state->temporary = temporary_path_for(path);
    state->settings = settings;
    state->source = source;
    std::unique_ptr<AacFileWriter> writer(new AacFileWriter(std::move(state)));
    if (auto opened = writer->state_->open(); !opened) return std::unexpected(opened.error());
    return writer;
}

const fs::path& AacFileWriter::path() const {
    return state_->path;
}

bool AacFileWriter::is_ready_for_more_media_data() const {
    return !state_->failure && !state_->finished;
}

std::expected<void, AudioError> AacFileWriter::append(const AudioSampleBuffer& buffer) {
    State& state = *state_;
    if (!is_ready_for_more_media_data()) {
        return std::unexpected(AudioError{AudioErrorCode::EncoderFailed, "the segment takes no more samples"});
    }
    if (!buffer.is_valid() || buffer.sample_rate != state.source.sample_rate ||
        buffer.channels != state.source.channels) {
        return state.fail(AudioError{AudioErrorCode::UnsupportedInput, "audio input is unsupported"});
    }
    if (auto queued = state.resample(buffer.samples.data(), static_cast<int>(buffer.frame_count())); !queued) {
        return queued;
    }
    return state.encode_queued(false);
}

std::expected<void, AudioError> AacFileWriter::finish() {
    State& state = *state_;
    if (state.finished)
        return std::unexpected(AudioError{AudioErrorCode::EncoderFailed, "the segment was finished already"});
    if (state.failure) {
        state.finished = true;
        return std::unexpected(*state.failure);
    }
    state.finished = true;
    if (auto rest = state.resample(nullptr, 0); !rest) return rest;
    if (auto encoded = state.encode_queued(true); !encoded) return encoded;
    if (const int error = avcodec_send_frame(state.encoder, nullptr); error < 0) {
        return state.fail(encoder_error("encode", error));
    }
    if (auto written = state.write_packets(); !written) return written;
    if (const int error = av_write_trailer(state.container); error < 0) {
        return state.fail(encoder_error("complete the M4A container", error));
    }
    avio_flush(state.io);
    if (state.io->error < 0) return state.fail(encoder_error("write", state.io->error));
    state.fd = -1;
    if (auto committed = state.file->commit(); !committed) return state.fail(file_error(committed.error()));
    return {};
}

}  // namespace vantorel::audio
