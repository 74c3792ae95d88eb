// Plays the audio segment that covers a moment, from the moment's place in it. The segment's
// bytes come from the image repository (whose cache a prefetch warms), are decoded off the GUI
// thread with FFmpeg and played through Qt's audio sink. Publishes whether audio plays, whether
// it is being fetched and which segment is current. Every load carries a generation: a fetch or
// decode that finishes after the user moved on (another segment, a cancel, a stop) is dropped, so
// a slow fetch never starts audio nobody asked for any more. Decoded samples are vault content:
// they are zeroed when the clip is dropped.
// Threading: GUI thread; decoding runs on the background pool it is handed, which outlives it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::overlay {
class RecallImageRepository;
}

namespace vantorel::recall {

class DecodedAudioClip;
class PcmPlayback;

struct ArtifactAudioPlaybackSession {
    enum class Phase { idle, buffering, playing, paused };
    Phase phase = Phase::idle;
    std::optional<std::string> artifactID;
    std::uint64_t generation = 0;
    bool operator==(const ArtifactAudioPlaybackSession&) const = default;
};

class ArtifactAudioPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's services make the one player")
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY changed)
    Q_PROPERTY(QString playingArtifactID READ playingArtifactIDText NOTIFY changed)

public:
    static constexpr double pauseNearOffsetSeconds = 1.5;
    static constexpr double endMarginSeconds = 0.05;

    ArtifactAudioPlayer(overlay::RecallImageRepository& repository, QThreadPool& background, QObject* parent = nullptr);
    ~ArtifactAudioPlayer() override;

    [[nodiscard]] bool isPlaying() const { return isPlaying_; }
    [[nodiscard]] bool isBuffering() const { return isBuffering_; }
    [[nodiscard]] const std::optional<std::string>& playingArtifactID() const { return playingArtifactID_; }
    [[nodiscard]] QString playingArtifactIDText() const {
        return playingArtifactID_ ? QString::fromStdString(*playingArtifactID_) : QString();
    }
    [[nodiscard]] const ArtifactAudioPlaybackSession& session() const { return session_; }
    [[nodiscard]] std::uint64_t generation() const { return session_.generation; }
    // Seconds into the clip where playback is, 0 without a clip.
    [[nodiscard]] double currentTime() const;

    void toggle(const recall_client::RecallMoment& moment);
    void play(const recall_client::RecallMoment& moment);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void stop();
    // Warms the repository's cache with one segment; none cancels the prefetch.
    void prefetch(const std::optional<std::string>& artifactID);

    // The moment's place in its segment in seconds; 0 without a segment start or before it.
    [[nodiscard]] static double offset(const recall_client::RecallMoment& moment);
    // The offset kept 50 ms before the clip's end (0 for a clip shorter than that).
    [[nodiscard]] static double seekTarget(double offset, double duration);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadAndStart(std::string artifactID, double offset, std::uint64_t generation);
    void seekAndPlay(double offset);
    void failLoad(std::uint64_t generation);
    void dropPlayback();
    void finished(const PcmPlayback* playback);
    void publish();

    overlay::RecallImageRepository& repository_;
    QThreadPool& background_;
    ArtifactAudioPlaybackSession session_;
    std::unique_ptr<PcmPlayback> playback_;
    shell::CancellationToken loadToken_;
    shell::KeyedTask<std::string> prefetchTask_;
    std::optional<std::string> prefetchArtifactID_;
    bool isPlaying_ = false;
    bool isBuffering_ = false;
    std::optional<std::string> playingArtifactID_;
};

}  // namespace vantorel::recall
