#include "pcm_playback.hpp"

#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QMediaDevices>

namespace vantorel::recall {

PcmPlayback::PcmPlayback(std::shared_ptr<DecodedAudioClip> clip, std::function<void(const PcmPlayback*)> onFinished)
    : clip_(std::move(clip)),
      // Reads the clip's samples without copying them; the clip outlives the buffer.
      view_(QByteArray::fromRawData(reinterpret_cast<const char*>(clip_->samples().data()),
                                    qsizetype(clip_->samples().size()))),
      onFinished_(std::move(onFinished)) {
    buffer_.setData(view_);
    buffer_.open(QIODevice::ReadOnly);
    QAudioFormat format;
    format.setSampleRate(clip_->sampleRate());
    format.setChannelCount(clip_->channels());
    format.setSampleFormat(QAudioFormat::Int16);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState && !stopping_ && buffer_.atEnd() && onFinished_) onFinished_(this);
    });
}

PcmPlayback::~PcmPlayback() {
    stop();
}

double PcmPlayback::currentTime() const {
    return startedAt_ + double(sink_->processedUSecs()) / 1e6;
}

void PcmPlayback::playFrom(double seconds) {
    stopping_ = true;
    sink_->stop();
    stopping_ = false;
    buffer_.seek(clip_->bytePosition(seconds));
    startedAt_ = double(buffer_.pos()) / clip_->bytesPerFrame() / clip_->sampleRate();
    sink_->start(&buffer_);
}

void PcmPlayback::pause() {
    sink_->suspend();
}

void PcmPlayback::stop() {
    stopping_ = true;
    sink_->stop();
}

}  // namespace vantorel::recall
