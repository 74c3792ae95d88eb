// The recall screen's details pages and its caption: what each page of captured context shows
// for the shown moment (its screen text, what was heard, its accessibility snapshot, which
// RecallMomentLoaders loads on demand), the audio button's state, and the page's text copied or
// opened as a file.
#include "vantorel/recall/recall_view_controller.hpp"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::recall {
RecallCaption RecallViewController::caption() const {
    const auto moment = shownMoment();
    if (!moment) return {};
    const bool active =
        moment->audioArtifactId && audioPlayer_ && audioPlayer_->playingArtifactID() == moment->audioArtifactId;
    const bool playing = active && audioPlayer_->isPlaying();
    const bool buffering = active && audioPlayer_->isBuffering();
    const auto content = RecallDetailsText::content(moment->transcriptText);
    return {
        .text = content ? QString::fromStdString(*content) : QString(),
        .canPlay = moment->audioArtifactId.has_value(),
        .isPlaying = playing,
        .isBuffering = buffering,
        .help = buffering ? QStringLiteral("Cancel audio")
                : playing ? QStringLiteral("Pause audio")
                          : QStringLiteral("Play audio from this moment"),
    };
}

std::optional<std::string> RecallViewController::detailsPageText() const {
    const auto moment = shownMoment();
    if (!moment) return std::nullopt;
    switch (detailsPage_) {
        case RecallDetailsPage::Ocr:
            return RecallDetailsText::content(moment->ocrText);
        case RecallDetailsPage::Transcript:
            return RecallDetailsText::content(moment->transcriptText);
        case RecallDetailsPage::Accessibility:
            return RecallDetailsText::content(loaders_.snapshot().empty() ? std::nullopt
                                                                          : std::optional(loaders_.snapshot()));
        default:
            return std::nullopt;
    }
}

QString RecallViewController::detailsFileName() const {
    switch (detailsPage_) {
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

RecallDetailsContent RecallViewController::details() const {
    const auto moment = shownMoment();
    if (!moment) return {};
    const bool processing = isProcessing_;
    QString title;
    QString emptyText;
    switch (detailsPage_) {
        case RecallDetailsPage::Ocr:
            title = QStringLiteral("ON SCREEN");
            emptyText = processing ? QStringLiteral("OCR is processing…") : QStringLiteral("No screen text found");
            break;
        case RecallDetailsPage::Transcript:
            title = QStringLiteral("HEARD");
            emptyText =
                processing ? QStringLiteral("Transcript is processing…")
                : moment->audioArtifactId
                    ? QStringLiteral("Speech is not transcribed in this build. Play the moment's audio to hear it.")
                    : QStringLiteral("No transcript near this moment");
            break;
        case RecallDetailsPage::Accessibility:
            title = QStringLiteral("ACCESSIBILITY TREE");
            emptyText = !moment->accessibilityArtifactId ? QStringLiteral("No snapshot for this moment")
                        : loaders_.isLoadingSnapshot()   ? QStringLiteral("Loading…")
                                                         : QStringLiteral("The snapshot could not be loaded.");
            break;
        default:
            title = QStringLiteral("CAPTURED CONTEXT");
    }
    const auto pageText = detailsPageText();
    const bool loaded =
        moment->audioArtifactId && audioPlayer_ && audioPlayer_->playingArtifactID() == moment->audioArtifactId;
    QString audioLabel = QStringLiteral("Play from this moment");
    QString audioSymbol = QStringLiteral("play.fill");
    if (loaded && audioPlayer_->isBuffering()) {
        audioLabel = QStringLiteral("Cancel audio");
        audioSymbol = QStringLiteral("stop.fill");
    } else if (loaded && audioPlayer_->isPlaying()) {
        audioLabel = QStringLiteral("Pause audio");
        audioSymbol = QStringLiteral("pause.fill");
    }
    const std::string emptyOcr = processing ? "Processing…" : "No screen text";
    // This build records sound but has no speech recognition: a moment's audio is never transcribed.
    const std::string emptyTranscript = processing                ? "Processing…"
                                        : moment->audioArtifactId ? "Audio, not transcribed in this build"
                                                                  : "No transcript";
    return {
        .page = detailsPage_,
        .title = title,
        .applicationTitle =
            moment->applicationName ? QString::fromStdString(*moment->applicationName) : QStringLiteral("Unknown app"),
        .applicationSubtitle = moment->bundleIdentifier ? QString::fromStdString(*moment->bundleIdentifier)
                                                        : QStringLiteral("No bundle identifier"),
        .ocrSubtitle = QString::fromStdString(RecallDetailsText::preview(moment->ocrText, emptyOcr)),
        .transcriptSubtitle =
            QString::fromStdString(RecallDetailsText::preview(moment->transcriptText, emptyTranscript)),
        .accessibilitySubtitle = moment->accessibilityArtifactId ? QStringLiteral("Full AX JSON for this screen")
                                                                 : QStringLiteral("No snapshot for this moment"),
        // The player plays any moment's audio, transcribed or not.
        .showsAudioButton = moment->audioArtifactId.has_value(),
        .audioEnabled = audioPlayer_ != nullptr,
        .audioLabel = audioLabel,
        .audioSymbol = audioSymbol,
        .hasContent = pageText.has_value(),
        .displayText = pageText ? QString::fromStdString(*pageText) : emptyText,
    };
}

void RecallViewController::copyDetailsText() {
    const auto pageText = detailsPageText();
    if (!pageText) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*pageText));
}

void RecallViewController::openDetailsText() {
    const auto pageText = detailsPageText();
    if (!pageText) return;
    // Without the text files (a screen made outside an engine) the text goes to the clipboard,
    // as when the file cannot be written.
    auto opening = [](RecallTextFiles* files, std::string text, std::string name) -> QCoro::Task<> {
        if (files) {
            // The desktop opens the file whether the screen is still there or not.
            const shell::LoadScope scope;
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
    [[maybe_unused]] auto running = opening(textFiles_, *pageText, detailsFileName().toStdString());
}

}  // namespace vantorel::recall
