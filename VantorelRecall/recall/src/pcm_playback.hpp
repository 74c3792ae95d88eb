// One decoded clip on Qt's audio sink: started at a time, paused, resumed, moved; reports the
// clip's end once. Pull mode over a buffer that reads the clip's samples in place.
// Threading: GUI thread.
#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QObject>
#include <QtMultimedia/QAudioSink>

#include <functional>
#include <memory>

#include "vantorel/recall/decoded_audio_clip.hpp"

namespace vantorel::recall {

class PcmPlayback : public QObject {
public:
    PcmPlayback(std::shared_ptr<DecodedAudioClip> clip, std::function<void(const PcmPlayback*)> onFinished);
    ~PcmPlayback() override;

    [[nodiscard]] double duration() const { return clip_->duration(); }
    [[nodiscard]] double currentTime() const;
    void playFrom(double seconds);
    void pause();
    void stop();

private:
    std::shared_ptr<DecodedAudioClip> clip_;
    QByteArray view_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
    std::function<void(const PcmPlayback*)> onFinished_;
    double startedAt_ = 0;
    bool stopping_ = false;
};

}  // namespace vantorel::recall
