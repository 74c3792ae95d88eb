#include "vantorel/recall/artifact_audio_player.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

#include "pcm_playback.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/decoded_audio_clip.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/lru_cache.hpp"

namespace vantorel::recall {

using Phase = ArtifactAudioPlaybackSession::Phase;

ArtifactAudioPlayer::ArtifactAudioPlayer(overlay::RecallImageRepository& repository, QThreadPool& background,
                                         QObject* parent)
    : QObject(parent),
      repository_(repository),
      background_(background),
      prefetchTask_([this](std::string artifactID, shell::CancellationToken) -> QCoro::Task<> {
          // The repository keeps what it fetched; the bytes themselves are not needed here.
          QPointer<overlay::RecallImageRepository> repository(&repository_);
          auto bytes = co_await repository->data(std::move(artifactID));
          if (bytes) shell::zeroBytes(*bytes);
      }) {
    loadToken_.cancel();
}

ArtifactAudioPlayer::~ArtifactAudioPlayer() {
    loadToken_.cancel();
}

double ArtifactAudioPlayer::offset(const recall_client::RecallMoment& moment) {
    if (!moment.audio_started_at_ms) return 0;
    const double seconds = double(moment.captured_at_ms - *moment.audio_started_at_ms) / 1000;
    return seconds > 0 ? seconds : 0;
}

double ArtifactAudioPlayer::seekTarget(double offset, double duration) {
    const double latest = duration - endMarginSeconds;
    return std::min(offset, latest > 0 ? latest : 0);
}

double ArtifactAudioPlayer::currentTime() const {
    return playback_ ? playback_->currentTime() : 0;
}

void ArtifactAudioPlayer::toggle(const recall_client::RecallMoment& moment) {
    if (!moment.audio_artifact_id) return;
    const bool sameArtifact = session_.artifactID == moment.audio_artifact_id;
    if (sameArtifact && session_.phase == Phase::buffering) {
        ++session_.generation;
        session_.phase = Phase::idle;
        session_.artifactID.reset();
        loadToken_.cancel();
        dropPlayback();
        publish();
        return;
    }
    if (sameArtifact && playback_ && (session_.phase == Phase::playing || session_.phase == Phase::paused)) {
        const double target = offset(moment);
        if (session_.phase == Phase::playing && std::abs(playback_->currentTime() - target) < pauseNearOffsetSeconds) {
            playback_->pause();
            session_.phase = Phase::paused;
        } else {
            seekAndPlay(target);
            session_.phase = Phase::playing;
        }
        publish();
        return;
    }
    play(moment);
}

void ArtifactAudioPlayer::play(const recall_client::RecallMoment& moment) {
    if (!moment.audio_artifact_id) return;
    if (session_.artifactID == moment.audio_artifact_id && playback_ && session_.phase != Phase::buffering) {
        seekAndPlay(offset(moment));
        session_.phase = Phase::playing;
        publish();
        return;
    }
    dropPlayback();
    ++session_.generation;
    session_ = {Phase::buffering, moment.audio_artifact_id, session_.generation};
    publish();
    loadToken_.cancel();
    loadToken_ = shell::CancellationToken{};
    [[maybe_unused]] auto loading = loadAndStart(*moment.audio_artifact_id, offset(moment), session_.generation);
}

void ArtifactAudioPlayer::seekAndPlay(double offset) {
    playback_->playFrom(seekTarget(offset, playback_->duration()));
}

QCoro::Task<> ArtifactAudioPlayer::loadAndStart(std::string artifactID, double offset, std::uint64_t generation) {
    const shell::WaitScope scope(this, loadToken_);
    auto read = co_await scope.wait(repository_.data(artifactID));
    if (!read) co_return;
    auto& bytes = *read;
    if (!bytes) {
        failLoad(generation);
        co_return;
    }
    if (session_.generation != generation || session_.phase != Phase::buffering) {
        shell::zeroBytes(*bytes);
        co_return;
    }
    auto decoding = QtConcurrent::run(&background_, [bytes = std::move(*bytes)]() mutable {
        auto clip = DecodedAudioClip::decode(bytes);
        shell::zeroBytes(bytes);
        return clip;
    });
    // Awaited as it is, then checked: a task's result may not be an expected of a pointer.
    auto clip = co_await decoding;
    if (!scope.isCurrent()) co_return;
    if (!clip) {
        failLoad(generation);
        co_return;
    }
    if (session_.generation != generation || session_.phase != Phase::buffering) co_return;
    session_.phase = Phase::playing;
    playback_ = std::make_unique<PcmPlayback>(std::move(clip), [this](const PcmPlayback* playback) {
        // Moved to the next turn of the loop: the sink that reports its end must not be destroyed
        // inside its own signal.
        QMetaObject::invokeMethod(
            this, [this, playback] { finished(playback); }, Qt::QueuedConnection);
    });
    seekAndPlay(offset);
    publish();
}

void ArtifactAudioPlayer::failLoad(std::uint64_t generation) {
    if (session_.generation != generation) return;
    if (session_.phase == Phase::buffering) {
        session_.phase = Phase::idle;
        session_.artifactID.reset();
    }
    dropPlayback();
    publish();
}

void ArtifactAudioPlayer::pause() {
    if (playback_) playback_->pause();
    if (session_.phase == Phase::playing) session_.phase = Phase::paused;
    publish();
}

void ArtifactAudioPlayer::stop() {
    session_.artifactID.reset();
    ++session_.generation;
    session_.phase = Phase::idle;
    loadToken_.cancel();
    prefetchTask_.cancel();
    prefetchArtifactID_.reset();
    dropPlayback();
    publish();
}

void ArtifactAudioPlayer::prefetch(const std::optional<std::string>& artifactID) {
    if (!artifactID) {
        prefetchTask_.cancel();
        prefetchArtifactID_.reset();
        return;
    }
    if (prefetchArtifactID_ == artifactID) return;
    prefetchArtifactID_ = artifactID;
    prefetchTask_.start(*artifactID);
}

void ArtifactAudioPlayer::dropPlayback() {
    playback_.reset();
}

void ArtifactAudioPlayer::finished(const PcmPlayback* playback) {
    if (playback_ && playback_.get() == playback) stop();
}

void ArtifactAudioPlayer::publish() {
    isPlaying_ = session_.phase == Phase::playing;
    isBuffering_ = session_.phase == Phase::buffering;
    playingArtifactID_ = session_.artifactID;
    Q_EMIT changed();
}

}  // namespace vantorel::recall
