#include "vantorel/recall/recall_details_panel.hpp"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include <utility>

#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/recall/recall_moment_loaders.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::recall {
namespace {

using recall_client::RecallMoment;

QString pageTitle(RecallDetailsPage page) {
    switch (page) {
        case RecallDetailsPage::Ocr:
            return QStringLiteral("ON SCREEN");
        case RecallDetailsPage::Transcript:
            return QStringLiteral("HEARD");
        case RecallDetailsPage::Accessibility:
            return QStringLiteral("ACCESSIBILITY TREE");
        default:
            return QStringLiteral("CAPTURED CONTEXT");
    }
}

// What a page without text of its own says instead.
QString emptyPageText(RecallDetailsPage page, const RecallMoment& moment, bool processing, bool loadingSnapshot) {
    switch (page) {
        case RecallDetailsPage::Ocr:
            return processing ? QStringLiteral("OCR is processing…") : QStringLiteral("No screen text found");
        case RecallDetailsPage::Transcript:
            return processing ? QStringLiteral("Transcript is processing…")
                   : moment.audio_artifact_id
                       ? QStringLiteral("Speech is not transcribed in this build. Play the moment's audio to hear it.")
                       : QStringLiteral("No transcript near this moment");
        case RecallDetailsPage::Accessibility:
            return !moment.accessibility_artifact_id ? QStringLiteral("No snapshot for this moment")
                   : loadingSnapshot                 ? QStringLiteral("Loading…")
                                                     : QStringLiteral("The snapshot could not be loaded.");
        default:
            return {};
    }
}

struct AudioButton {
    QString label;
    QString symbol;
};

// The root list's audio button, as the player stands with the moment's segment.
AudioButton audioButton(const RecallMoment& moment, const ArtifactAudioPlayer* player) {
    const bool loaded = moment.audio_artifact_id && player && player->playingArtifactID() == moment.audio_artifact_id;
    if (loaded && player->isBuffering()) return {QStringLiteral("Cancel audio"), QStringLiteral("stop.fill")};
    if (loaded && player->isPlaying()) return {QStringLiteral("Pause audio"), QStringLiteral("pause.fill")};
    return {QStringLiteral("Play from this moment"), QStringLiteral("play.fill")};
}

QString ocrSubtitle(const RecallMoment& moment, bool processing) {
    return QString::fromStdString(
        RecallDetailsText::preview(moment.ocr_text, processing ? "Processing…" : "No screen text"));
}

QString transcriptSubtitle(const RecallMoment& moment, bool processing) {
    // This build records sound but has no speech recognition: a moment's audio is never transcribed.
    const std::string empty = processing                 ? "Processing…"
                              : moment.audio_artifact_id ? "Audio, not transcribed in this build"
                                                         : "No transcript";
    return QString::fromStdString(RecallDetailsText::preview(moment.transcript_text, empty));
}

}  // namespace

RecallDetailsPanel::RecallDetailsPanel(ShownMoment shownMoment, const RecallMomentLoaders& loaders)
    : shownMoment_(std::move(shownMoment)), loaders_(&loaders) {}

RecallDetailsPanel::~RecallDetailsPanel() = default;

void RecallDetailsPanel::setAudioPlayer(ArtifactAudioPlayer* player) {
    audioPlayer_ = player;
}

void RecallDetailsPanel::setShows(bool shows) {
    shows_ = shows;
    Q_EMIT stateChanged();
}

void RecallDetailsPanel::toggle() {
    if (shows_) {
        setShows(false);
        return;
    }
    page_ = RecallDetailsPage::Root;
    setShows(true);
}

void RecallDetailsPanel::close() {
    setShows(false);
}

void RecallDetailsPanel::setPage(RecallDetailsPage page) {
    if (page < RecallDetailsPage::Root || page > RecallDetailsPage::Accessibility || page == page_) return;
    page_ = page;
    Q_EMIT stateChanged();
}

void RecallDetailsPanel::follow(const std::optional<std::string>& shownMomentID) {
    if (!shownMomentID) return;
    if (momentID_ && *momentID_ != *shownMomentID) page_ = RecallDetailsPage::Root;
    momentID_ = shownMomentID;
}

std::optional<std::string> RecallDetailsPanel::pageText(const RecallMoment& moment) const {
    switch (page_) {
        case RecallDetailsPage::Ocr:
            return RecallDetailsText::content(moment.ocr_text);
        case RecallDetailsPage::Transcript:
            return RecallDetailsText::content(moment.transcript_text);
        case RecallDetailsPage::Accessibility:
            return RecallDetailsText::content(loaders_->snapshot().empty() ? std::nullopt
                                                                           : std::optional(loaders_->snapshot()));
        default:
            return std::nullopt;
    }
}

QString RecallDetailsPanel::fileName() const {
    switch (page_) {
        case RecallDetailsPage::Ocr:
            return QStringLiteral("vantorel-ocr.txt");
        case RecallDetailsPage::Transcript:
            return QStringLiteral("vantorel-transcript.txt");
        case RecallDetailsPage::Accessibility:
            return QStringLiteral("vantorel-accessibility.json");
        default:
            return {};
    }
}

RecallDetailsContent RecallDetailsPanel::content() const {
    const auto moment = shownMoment_();
    if (!moment) return {};
    const auto text = pageText(*moment);
    const AudioButton audio = audioButton(*moment, audioPlayer_);
    return {
        .page = page_,
        .title = pageTitle(page_),
        .applicationTitle = moment->application_name ? QString::fromStdString(*moment->application_name)
                                                     : QStringLiteral("Unknown app"),
        .applicationSubtitle = moment->bundle_identifier ? QString::fromStdString(*moment->bundle_identifier)
                                                         : QStringLiteral("No bundle identifier"),
        .ocrSubtitle = ocrSubtitle(*moment, isProcessing_),
        .transcriptSubtitle = transcriptSubtitle(*moment, isProcessing_),
        .accessibilitySubtitle = moment->accessibility_artifact_id ? QStringLiteral("Full AX JSON for this screen")
                                                                   : QStringLiteral("No snapshot for this moment"),
        // The player plays any moment's audio, transcribed or not.
        .showsAudioButton = moment->audio_artifact_id.has_value(),
        .audioEnabled = audioPlayer_ != nullptr,
        .audioLabel = audio.label,
        .audioSymbol = audio.symbol,
        .hasContent = text.has_value(),
        .displayText = text ? QString::fromStdString(*text)
                            : emptyPageText(page_, *moment, isProcessing_, loaders_->isLoadingSnapshot()),
    };
}

void RecallDetailsPanel::copyText() {
    const auto moment = shownMoment_();
    const auto text = moment ? pageText(*moment) : std::nullopt;
    if (!text) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
}

void RecallDetailsPanel::openText() {
    const auto moment = shownMoment_();
    const auto text = moment ? pageText(*moment) : std::nullopt;
    if (!text) return;
    // Without the text files (a screen made outside an engine) the text goes to the clipboard,
    // as when the file cannot be written.
    auto opening = [](RecallTextFiles* files, QThreadPool* calls, std::string text, std::string name) -> QCoro::Task<> {
        if (files && calls) {
            // The desktop opens the file whether the screen is still there or not.
            const shell::LoadScope scope(*calls);
            auto written = co_await scope.call([](RecallTextFiles* to, const std::string& body,
                                                  const std::string& file) { return to->write(body, file); },
                                               files, text, name);
            if (*written) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString((*written)->string())));
                co_return;
            }
        }
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    [[maybe_unused]] auto running = opening(textFiles_, calls_, *text, fileName().toStdString());
}

}  // namespace vantorel::recall
