#include "vantorel/onboarding/onboarding_values.hpp"

#include <algorithm>

#include "vantorel/common/byte_count.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::onboarding {

using recall_client::ModelDownloadProgress;
using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;

namespace {

using shell::q;

QString percentText(const std::optional<ModelDownloadProgress>& download) {
    const auto percent = download ? download->percent() : std::nullopt;
    return QString::number(percent.value_or(0)) + QLatin1Char('%');
}

}  // namespace

QString VantorelGreeting::text(int hour) {
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning.");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon.");
    if (hour >= 17 && hour <= 21) return QStringLiteral("Good evening.");
    return QStringLiteral("Still up?");
}

QString VantorelGreeting::now(const QDateTime& moment) {
    return text(moment.time().hour());
}

HotKeyHint hotKeyHint(const QString& failure, bool isRecording, bool didPractice, const overlay::RecallHotKey& hotKey) {
    if (!failure.isEmpty()) return {failure, QStringLiteral("exclamationmark.circle"), HotKeyHintTone::Accent};
    if (isRecording) {
        return {QStringLiteral("Anything with Ctrl, Alt or Super · Esc to cancel"),
                QStringLiteral("dot.radiowaves.left.and.right"), HotKeyHintTone::Tertiary};
    }
    if (didPractice) {
        return {QStringLiteral("That's it. See you soon."), QStringLiteral("checkmark.circle.fill"),
                HotKeyHintTone::Success};
    }
    if (const auto conflict = hotKey.systemConflictNote()) {
        return {*conflict, QStringLiteral("exclamationmark.triangle"), HotKeyHintTone::Warning};
    }
    return {QStringLiteral("Try it — I'll wait."), QStringLiteral("hand.point.up.left"), HotKeyHintTone::Tertiary};
}

ModelPackRow modelPackRow(const ModelPack& pack, const std::optional<ModelLibrary>& library) {
    const auto download = library ? library->download : std::nullopt;
    const bool isCurrent =
        download && !pack.present && (download->is_active() || download->is_paused()) && download->pack_id == pack.id;
    const bool isQueued = download && download->queue_running() &&
                          std::find(download->queued_pack_ids.begin(), download->queued_pack_ids.end(), pack.id) !=
                              download->queued_pack_ids.end();
    ModelPackRow row{.id = q(pack.id),
                     .name = q(pack.name),
                     .isPresent = pack.present,
                     .showsActivity = isCurrent && download->is_active()};
    row.symbol = pack.present ? QStringLiteral("checkmark.circle.fill")
                 : isQueued   ? QStringLiteral("clock")
                              : QStringLiteral("arrow.down.circle");
    if (pack.present) {
        row.subtitle = QStringLiteral("Installed");
    } else if (isCurrent && download->is_paused()) {
        row.subtitle = QStringLiteral("Paused · ") + percentText(download);
    } else if (isCurrent && download->state == ModelPackState::Verifying) {
        row.subtitle = QStringLiteral("Verifying files");
    } else if (isCurrent) {
        row.subtitle = QStringLiteral("Downloading · ") + percentText(download);
    } else if (isQueued) {
        row.subtitle = QStringLiteral("Waiting to download");
    } else {
        row.subtitle =
            QStringLiteral("Download · ") + (pack.expected_bytes ? q(common::format_byte_count(*pack.expected_bytes))
                                                                 : QStringLiteral("size unavailable"));
    }
    return row;
}

QString modelPackName(const std::string& id, const std::optional<ModelLibrary>& library) {
    if (library) {
        for (const auto& pack : library->packs) {
            if (pack.id == id) return q(pack.name);
        }
    }
    return QStringLiteral("model");
}

QString modelDownloadLine(const ModelDownloadProgress& download, const std::optional<ModelLibrary>& library) {
    const auto verb =
        download.state == ModelPackState::Verifying ? QStringLiteral("Verifying ") : QStringLiteral("Downloading ");
    return verb + modelPackName(download.pack_id, library) + QStringLiteral("…");
}

QString modelStageNote(const ModelStageState& state) {
    if (state.message) return *state.message;
    if (state.isDownloading) return QStringLiteral("Close anytime. Downloads continue in the background.");
    if (state.isPaused) return QStringLiteral("Paused. Resume here or manage downloads in Settings.");
    return QStringLiteral(
        "The assistant answers through Ollama or another language-model endpoint; set it up in "
        "Settings.");
}

QString modelStageTitle(bool offersPacks) {
    return offersPacks ? QStringLiteral("Set up local models.") : QStringLiteral("No models to download.");
}

QString modelStageIntro(bool offersPacks) {
    return offersPacks ? QStringLiteral(
                             "Transcription and search use two local model packs. Manage them later in "
                             "Settings.")
                       : QStringLiteral(
                             "Transcription and semantic search are not part of this build, so there is "
                             "nothing to download: search finds the text read on screen.");
}

ModelsFooter modelsFooter(const ModelsStageFacts& facts) {
    if (facts.isDownloading) return ModelsFooter::Downloading;
    if (!facts.hasLibrary && !facts.isLoading) return ModelsFooter::CheckAgain;
    if (facts.requiredReady) return ModelsFooter::Ready;
    if (facts.hasLibrary) return ModelsFooter::Choose;
    return ModelsFooter::None;
}

OnboardingKeyAction onboardingKeyAction(VantorelOnboardingStage stage, const ModelsStageFacts& models) {
    switch (stage) {
        case VantorelOnboardingStage::HotKey:
            return OnboardingKeyAction::continueFromHotKey;
        case VantorelOnboardingStage::Privacy:
            return OnboardingKeyAction::advanceFromPrivacy;
        case VantorelOnboardingStage::Cli:
            return OnboardingKeyAction::continueFromCli;
        case VantorelOnboardingStage::Models:
            break;
    }
    switch (modelsFooter(models)) {
        case ModelsFooter::Downloading:
        case ModelsFooter::Ready:
            return OnboardingKeyAction::finish;
        case ModelsFooter::Choose:
            return !models.isStartingDownload && models.hasUnscheduledRequiredPacks
                       ? OnboardingKeyAction::downloadModels
                       : OnboardingKeyAction::none;
        case ModelsFooter::CheckAgain:
        case ModelsFooter::None:
            break;
    }
    return OnboardingKeyAction::none;
}

}  // namespace vantorel::onboarding
