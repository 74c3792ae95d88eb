#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/onboarding_models_stage.hpp"

#include <QtCore/QPointer>

#include <algorithm>

#include "vantorel/shell/qt_text.hpp"

// Every awaited task is named before the co_await (co_await_operand.hpp),
// and it is awaited through the stage's load scope where the stage may be gone by then.
namespace vantorel::onboarding {

using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;
using shell::q;

OnboardingModelsStage::OnboardingModelsStage(VantorelOnboardingModelActions actions, std::chrono::milliseconds poll,
                                             Sleeper sleeper, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), downloadMonitor_(poll, std::move(sleeper)) {}

std::vector<ModelPack> OnboardingModelsStage::requiredPacks() const {
    std::vector<ModelPack> packs;
    if (!library_) return packs;
    std::copy_if(library_->packs.begin(), library_->packs.end(), std::back_inserter(packs), [&](const ModelPack& pack) {
        return pack.required && !recall_client::unavailableInThisBuild(pack, actions_.runtimes);
    });
    return packs;
}

std::vector<ModelPack> OnboardingModelsStage::missingRequiredPacks() const {
    auto packs = requiredPacks();
    std::erase_if(packs, [](const ModelPack& pack) { return pack.present; });
    return packs;
}

bool OnboardingModelsStage::requiredReady() const {
    return library_ && missingRequiredPacks().empty();
}

std::optional<double> OnboardingModelsStage::downloadProgress() const {
    if (!library_ || !library_->download) return std::nullopt;
    return library_->download->fraction();
}

std::optional<std::int64_t> OnboardingModelsStage::downloadPercent() const {
    if (!library_ || !library_->download) return std::nullopt;
    return library_->download->percent();
}

bool OnboardingModelsStage::downloadPaused() const {
    return library_ && library_->download && library_->download->is_paused();
}

QSet<QString> OnboardingModelsStage::scheduledPackIds() const {
    QSet<QString> ids;
    if (!library_ || !library_->download || !library_->download->queue_running()) return ids;
    ids.insert(q(library_->download->pack_id));
    for (const auto& id : library_->download->queued_pack_ids) ids.insert(q(id));
    return ids;
}

bool OnboardingModelsStage::hasUnscheduledRequiredPacks() const {
    const auto scheduled = scheduledPackIds();
    const auto missing = missingRequiredPacks();
    return std::any_of(missing.begin(), missing.end(),
                       [&](const ModelPack& pack) { return !scheduled.contains(q(pack.id)); });
}

QVariantList OnboardingModelsStage::packRows() const {
    QVariantList rows;
    for (const auto& pack : requiredPacks()) rows << QVariant::fromValue(modelPackRow(pack, library_));
    return rows;
}

QString OnboardingModelsStage::downloadLineText() const {
    return showsDownloadBlock() ? modelDownloadLine(*library_->download, library_) : QString();
}

QString OnboardingModelsStage::noteText() const {
    return modelStageNote({.message = message_, .isDownloading = isDownloading_, .isPaused = downloadPaused()});
}

bool OnboardingModelsStage::offersPacks() const {
    return !library_ || !requiredPacks().empty();
}

QString OnboardingModelsStage::titleText() const {
    return modelStageTitle(offersPacks());
}

QString OnboardingModelsStage::introText() const {
    return modelStageIntro(offersPacks());
}

ModelsStageFacts OnboardingModelsStage::facts() const {
    return {
        .hasLibrary = hasLibrary(),
        .isLoading = isLoading_,
        .isDownloading = isDownloading_,
        .requiredReady = requiredReady(),
        .isStartingDownload = isStartingDownload_,
        .hasUnscheduledRequiredPacks = hasUnscheduledRequiredPacks(),
    };
}

void OnboardingModelsStage::applyLibrary(ModelLibrary library, bool mayStartMonitor) {
    library_ = std::move(library);
    if (const auto& download = library_->download) {
        isDownloading_ = download->queue_running();
        if (download->state == ModelPackState::Failed && download->error && !download->error->empty()) {
            message_ = q(*download->error);
        }
        Q_EMIT changed();
        if (download->queue_running() && mayStartMonitor) startDownloadMonitor();
        return;
    }
    isDownloading_ = false;
    const bool ready = std::all_of(library_->packs.begin(), library_->packs.end(),
                                   [](const ModelPack& pack) { return !pack.required || pack.present; });
    if (ready) message_ = QStringLiteral("Required models are ready.");
    Q_EMIT changed();
}

void OnboardingModelsStage::enter() {
    mayWatchDownloads_ = true;
    refresh();
}

QCoro::Task<> OnboardingModelsStage::refreshTask() {
    const shell::WaitScope scope(this);
    isLoading_ = true;
    Q_EMIT changed();
    auto asking = actions_.status();
    auto replyLoaded = co_await scope.wait(std::move(asking));
    if (!replyLoaded) co_return;
    auto reply = *replyLoaded;
    if (reply) {
        applyLibrary(std::move(*reply));
        const bool failed = library_->download && library_->download->state == ModelPackState::Failed;
        if (!failed) message_.reset();
    } else {
        message_ = reply.error();
    }
    isLoading_ = false;
    Q_EMIT changed();
}

QCoro::Task<> OnboardingModelsStage::downloadRequiredTask() {
    if (isStartingDownload_) co_return;
    const shell::WaitScope scope(this);
    if (!library_) {
        auto refreshing = refreshTask();
        if (!co_await scope.wait(std::move(refreshing))) co_return;
    }
    const auto scheduled = scheduledPackIds();
    std::vector<std::string> ids;
    for (const auto& pack : missingRequiredPacks()) {
        if (!scheduled.contains(q(pack.id))) ids.push_back(pack.id);
    }
    if (ids.empty()) co_return;
    isStartingDownload_ = true;
    message_.reset();
    Q_EMIT changed();
    auto starting = actions_.download(std::move(ids));
    auto replyLoaded = co_await scope.wait(std::move(starting));
    if (!replyLoaded) co_return;
    auto reply = *replyLoaded;
    if (reply)
        applyLibrary(std::move(*reply));
    else
        message_ = reply.error();
    isStartingDownload_ = false;
    Q_EMIT changed();
}

void OnboardingModelsStage::startDownloadMonitor() {
    if (!mayWatchDownloads_ || downloadMonitor_.isWatching()) return;
    auto status = actions_.status;
    // The stage is touched only while the scope holds.
    auto tick = [scope = shell::WaitScope(this), stage = this,
                 status](PollingLoop::IsCurrent isCurrent) -> QCoro::Task<bool> {
        auto asking = status();
        auto replyLoaded = co_await scope.wait(std::move(asking));
        if (!replyLoaded) co_return false;
        auto reply = *replyLoaded;
        if (!reply) {
            stage->message_ = reply.error();
            Q_EMIT stage->changed();
            co_return false;
        }
        // A reply that comes after a stop is still shown, but it does not start watching again.
        stage->applyLibrary(std::move(*reply), isCurrent());
        co_return stage->library_->download && stage->library_->download->queue_running();
    };
    downloadMonitor_.start(std::move(tick));
}

void OnboardingModelsStage::stopObservingDownloads() {
    mayWatchDownloads_ = false;
    downloadMonitor_.stop();
}

}  // namespace vantorel::onboarding
