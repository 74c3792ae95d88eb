#include "vantorel/recall/decoded_audio_clip.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantorel::recall {
namespace {

constexpr int kReadBufferBytes = 64 * 1024;

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

int readPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const std::size_t left = reader->bytes.size() - reader->position;
    if (left == 0) return AVERROR_EOF;
    const std::size_t count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, reader->bytes.data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<std::int64_t>(reader->bytes.size());
    if ((whence & AVSEEK_SIZE) != 0) return size;
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_CUR:
            target += static_cast<std::int64_t>(reader->position);
            break;
        case SEEK_END:
            target += size;
            break;
        default:
            break;
    }
    if (target < 0 || target > size) return AVERROR(EINVAL);
    reader->position = static_cast<std::size_t>(target);
    return target;
}

struct Decoding {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    ~Decoding() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

bool appendConverted(Decoding& decoding, int channels, std::vector<std::uint8_t>& samples) {
    const AVFrame* frame = decoding.frame;
    const int capacity = swr_get_out_samples(decoding.resampler, frame->nb_samples);
    if (capacity < 0) return false;
    const std::size_t start = samples.size();
    samples.resize(start + std::size_t(capacity) * std::size_t(channels) * 2);
    std::uint8_t* out = samples.data() + start;
    const int converted = swr_convert(decoding.resampler, &out, capacity,
                                      const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) return false;
    samples.resize(start + std::size_t(converted) * std::size_t(channels) * 2);
    return true;
}

bool drain(Decoding& decoding, int channels, std::vector<std::uint8_t>& samples) {
    while (true) {
        const int received = avcodec_receive_frame(decoding.codec, decoding.frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return false;
        const bool appended = appendConverted(decoding, channels, samples);
        av_frame_unref(decoding.frame);
        if (!appended) return false;
    }
}

}  // namespace

DecodedAudioClip::DecodedAudioClip(int sampleRate, int channels, std::vector<std::uint8_t> samples)
    : sampleRate_(sampleRate), channels_(channels), samples_(std::move(samples)) {}

DecodedAudioClip::~DecodedAudioClip() {
    if (!samples_.empty()) explicit_bzero(samples_.data(), samples_.size());
}

double DecodedAudioClip::duration() const {
    return double(samples_.size() / std::size_t(bytesPerFrame())) / sampleRate_;
}

std::int64_t DecodedAudioClip::bytePosition(double seconds) const {
    const auto frames = static_cast<std::int64_t>(samples_.size() / std::size_t(bytesPerFrame()));
    const auto frame =
        std::clamp(static_cast<std::int64_t>(std::floor(seconds * sampleRate_)), std::int64_t{0}, frames);
    return frame * bytesPerFrame();
}

std::shared_ptr<DecodedAudioClip> DecodedAudioClip::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    MemoryReader reader{bytes};
    Decoding decoding;
    if (!decoding.packet || !decoding.frame) return nullptr;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    if (!buffer) return nullptr;
    decoding.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &reader, readPacket, nullptr, seekTo);
    if (!decoding.io) {
        av_free(buffer);
        return nullptr;
    }
    decoding.format = avformat_alloc_context();
    if (!decoding.format) return nullptr;
    decoding.format->pb = decoding.io;
    decoding.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&decoding.format, nullptr, nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(decoding.format, nullptr) < 0) return nullptr;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(decoding.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) return nullptr;
    decoding.codec = avcodec_alloc_context3(decoder);
    if (!decoding.codec ||
        avcodec_parameters_to_context(decoding.codec, decoding.format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoding.codec, decoder, nullptr) < 0) {
        return nullptr;
    }
    const int sampleRate = decoding.codec->sample_rate;
    const int channels = std::clamp(decoding.codec->ch_layout.nb_channels, 1, 2);
    if (sampleRate <= 0 || decoding.codec->ch_layout.nb_channels <= 0) return nullptr;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    const int made =
        swr_alloc_set_opts2(&decoding.resampler, &outLayout, AV_SAMPLE_FMT_S16, sampleRate, &decoding.codec->ch_layout,
                            decoding.codec->sample_fmt, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || swr_init(decoding.resampler) < 0) return nullptr;

    // A damaged packet is skipped; a decoder that fails ends the clip with what it gave so far.
    std::vector<std::uint8_t> samples;
    // Room for the whole clip up front, so that growing never leaves copies of samples behind.
    if (decoding.format->duration > 0) {
        const double seconds = double(decoding.format->duration) / AV_TIME_BASE + 1;
        samples.reserve(std::size_t(seconds * sampleRate) * std::size_t(channels) * 2);
    }
    bool decodes = true;
    while (decodes && av_read_frame(decoding.format, decoding.packet) >= 0) {
        if (decoding.packet->stream_index == stream && avcodec_send_packet(decoding.codec, decoding.packet) >= 0) {
            decodes = drain(decoding, channels, samples);
        }
        av_packet_unref(decoding.packet);
    }
    if (decodes && avcodec_send_packet(decoding.codec, nullptr) >= 0) drain(decoding, channels, samples);
    if (samples.empty()) return nullptr;
    return std::make_shared<DecodedAudioClip>(sampleRate, channels, std::move(samples));
}

}  // namespace vantorel::recall
