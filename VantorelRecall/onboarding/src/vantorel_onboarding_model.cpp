#include "vantorel/onboarding/vantorel_onboarding_model.hpp"

#include <algorithm>

#include "vantorel/chrome/application_choice.hpp"
#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/shell/qt_text.hpp"

// Every awaited task is named before the co_await (GCC 12 destroys a co_await temporary twice),
// and `self` is checked after it where the model may be gone by then.
namespace vantorel::onboarding {

using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;

namespace {

using shell::q;

QVariant entry(const QString& id, const QString& label, bool isProtected, const std::optional<QString>& iconPath,
               bool isApplication) {
    return QVariant::fromValue(OnboardingExclusionRow{.id = id,
                                                      .label = label,
                                                      .isProtected = isProtected,
                                                      .iconPath = iconPath.value_or(QString()),
                                                      .isApplication = isApplication});
}

}  // namespace

VantorelOnboardingModel::VantorelOnboardingModel(overlay::RecallHotKeyStore& hotKeys,
                                                 std::optional<VantorelOnboardingPrivacyActions> privacy,
                                                 std::optional<VantorelOnboardingCliActions> cli,
                                                 std::optional<VantorelOnboardingModelActions> models,
                                                 OnboardingTiming timing, QObject* parent)
    : QObject(parent),
      hotKeys_(hotKeys),
      privacy_(std::move(privacy)),
      cli_(std::move(cli)),
      models_(std::move(models)),
      timing_(std::move(timing)),
      downloadMonitor_(timing_.downloadPoll, timing_.sleeper) {
    // The hint and the practice read the store: its changes redraw the window too.
    connect(&hotKeys_, &overlay::RecallHotKeyStore::hotKeyChanged, this, &VantorelOnboardingModel::changed);
    connect(&hotKeys_, &overlay::RecallHotKeyStore::isRecordingChanged, this, &VantorelOnboardingModel::changed);
    connect(&hotKeys_, &overlay::RecallHotKeyStore::failureChanged, this, &VantorelOnboardingModel::changed);
    refreshCli();
}

HotKeyHint VantorelOnboardingModel::hotKeyHintValue() const {
    return hotKeyHint(hotKeys_.failure(), hotKeys_.isRecording(), didPractice_, hotKeys_.hotKey());
}

// ---- practice ----

bool VantorelOnboardingModel::registerPractice() {
    if (stage_ != VantorelOnboardingStage::hotKey || didPractice_ || hotKeys_.isRecording()) return false;
    didPractice_ = true;
    const auto& key = hotKeys_.hotKey();
    const auto names = key.modifiers.names();
    highlighted_ = QSet<QString>(names.begin(), names.end());
    highlighted_.insert(key.keyLabel);
    pressed_.insert(key.keyLabel);
    publish();
    [[maybe_unused]] auto flash = releaseKeyCapAfterFlash(key.keyLabel);
    return true;
}

QCoro::Task<> VantorelOnboardingModel::releaseKeyCapAfterFlash(QString label) {
    QPointer self(this);
    auto wait = timing_.sleeper(timing_.keyFlash);
    co_await std::move(wait);
    if (!self) co_return;
    pressed_.remove(label);
    publish();
}

void VantorelOnboardingModel::updatePracticeModifiers(overlay::RecallHotKeyModifiers modifiers) {
    if (stage_ != VantorelOnboardingStage::hotKey || hotKeys_.isRecording()) return;
    const auto& key = hotKeys_.hotKey();
    const auto names = overlay::RecallHotKeyModifiers{modifiers.rawValue & key.modifiers.rawValue}.names();
    QSet<QString> held(names.begin(), names.end());
    if (pressed_.contains(key.keyLabel)) held.insert(key.keyLabel);
    pressed_ = held;
    highlighted_.unite(held);
    publish();
}

void VantorelOnboardingModel::updatePracticeKey(std::uint16_t keyCode, bool isPressed) {
    const auto& key = hotKeys_.hotKey();
    if (stage_ != VantorelOnboardingStage::hotKey || hotKeys_.isRecording() || keyCode != key.keyCode) return;
    if (isPressed) {
        pressed_.insert(key.keyLabel);
        highlighted_.insert(key.keyLabel);
    } else {
        pressed_.remove(key.keyLabel);
    }
    publish();
}

void VantorelOnboardingModel::beginHotKeyRecording() {
    didPractice_ = false;
    pressed_.clear();
    highlighted_.clear();
    publish();
    hotKeys_.beginRecording();
}

// ---- stages ----

void VantorelOnboardingModel::advanceFromHotKey() {
    if (stage_ != VantorelOnboardingStage::hotKey) return;
    hotKeys_.cancelRecording();
    pressed_.clear();
    publish();
    if (!privacy_) {
        enterStageAfterPrivacy();
        return;
    }
    stage_ = VantorelOnboardingStage::privacy;
    publish();
    startPrivacyRefresh();
}

void VantorelOnboardingModel::enterStageAfterPrivacy() {
    if (cli_) {
        stage_ = VantorelOnboardingStage::cli;
        publish();
        refreshCli();
        return;
    }
    if (!models_) return;
    enterModelsStage();
}

void VantorelOnboardingModel::enterModelsStage() {
    stage_ = VantorelOnboardingStage::models;
    mayWatchDownloads_ = true;
    publish();
    [[maybe_unused]] auto refreshing = refreshModels();
}

void VantorelOnboardingModel::startPrivacyRefresh() {
    [[maybe_unused]] auto refreshing = refreshPrivacy();
}

void VantorelOnboardingModel::advanceFromPrivacy() {
    if (stage_ == VantorelOnboardingStage::privacy) enterStageAfterPrivacy();
}

void VantorelOnboardingModel::advanceFromCli() {
    if (stage_ == VantorelOnboardingStage::cli && models_) enterModelsStage();
}

void VantorelOnboardingModel::goBack() {
    switch (stage_) {
        case VantorelOnboardingStage::hotKey:
            return;
        case VantorelOnboardingStage::privacy:
            stage_ = VantorelOnboardingStage::hotKey;
            publish();
            return;
        case VantorelOnboardingStage::cli:
            if (!privacy_) {
                stage_ = VantorelOnboardingStage::hotKey;
                publish();
                return;
            }
            stage_ = VantorelOnboardingStage::privacy;
            publish();
            startPrivacyRefresh();
            return;
        case VantorelOnboardingStage::models:
            stopObservingModelDownloads();
            if (cli_) {
                stage_ = VantorelOnboardingStage::cli;
                publish();
                refreshCli();
            } else if (!privacy_) {
                stage_ = VantorelOnboardingStage::hotKey;
                publish();
            } else {
                stage_ = VantorelOnboardingStage::privacy;
                publish();
                startPrivacyRefresh();
            }
            return;
    }
}

// ---- privacy ----

QSet<QString> VantorelOnboardingModel::protectedPrivacyApps() const {
    return privacy_ ? privacy_->protectedApps() : QSet<QString>();
}

std::optional<QString> VantorelOnboardingModel::privacyMessage() const {
    return privacy_ ? privacy_->message() : std::nullopt;
}

QVariantList VantorelOnboardingModel::privacyApps() const {
    QVariantList rows;
    if (!privacy_) return rows;
    for (const auto& id : privacy_->excludedApps()) {
        rows << entry(id, privacy_->displayName(id), privacy_->protectedApps().contains(id), privacy_->iconPath(id),
                      true);
    }
    return rows;
}

QVariantList VantorelOnboardingModel::privacyAppChoices() const {
    QVariantList rows;
    if (!privacy_ || !privacy_->choosableApps) return rows;
    for (const auto& id : privacy_->choosableApps()) {
        rows << QVariant::fromValue(chrome::ApplicationChoice{.bundleId = id, .name = privacy_->displayName(id)});
    }
    return rows;
}

QVariantList VantorelOnboardingModel::privacyDomains() const {
    QVariantList rows;
    if (!privacy_) return rows;
    for (const auto& domain : privacy_->excludedDomains()) rows << entry(domain, domain, false, std::nullopt, false);
    return rows;
}

QCoro::Task<> VantorelOnboardingModel::refreshPrivacy() {
    if (!privacy_) co_return;
    QPointer self(this);
    isUpdatingPrivacy_ = true;
    publish();
    auto refreshing = privacy_->refresh();
    co_await std::move(refreshing);
    if (!self) co_return;
    isUpdatingPrivacy_ = false;
    publish();
}

QCoro::Task<> VantorelOnboardingModel::runPrivacyChange(std::function<QCoro::Task<>()> change) {
    if (!privacy_ || isUpdatingPrivacy_) co_return;
    QPointer self(this);
    isUpdatingPrivacy_ = true;
    publish();
    auto changing = change();
    co_await std::move(changing);
    if (!self) co_return;
    isUpdatingPrivacy_ = false;
    publish();
}

QCoro::Task<> VantorelOnboardingModel::addPrivacyApp(QString bundleId) {
    auto change = [this, bundleId] { return privacy_->addApp(bundleId); };
    auto running = runPrivacyChange(std::move(change));
    co_await std::move(running);
}

QCoro::Task<> VantorelOnboardingModel::removePrivacyApp(QString bundleId) {
    if (protectedPrivacyApps().contains(bundleId)) co_return;
    auto change = [this, bundleId] { return privacy_->removeApp(bundleId); };
    auto running = runPrivacyChange(std::move(change));
    co_await std::move(running);
}

QCoro::Task<> VantorelOnboardingModel::addPrivacyDomain(QString text) {
    auto change = [this, text] { return privacy_->addDomain(text); };
    auto running = runPrivacyChange(std::move(change));
    co_await std::move(running);
}

QCoro::Task<> VantorelOnboardingModel::removePrivacyDomain(QString domain) {
    auto change = [this, domain] { return privacy_->removeDomain(domain); };
    auto running = runPrivacyChange(std::move(change));
    co_await std::move(running);
}

// ---- command-line client ----

void VantorelOnboardingModel::refreshCli() {
    if (!cli_) return;
    cliStatus_ = cli_->status();
    cliInstalled_ = cli_->isInstalled();
    publish();
}

QString VantorelOnboardingModel::pathExportLine() const {
    return cli_ ? cli_->pathExportLine() : QString::fromLatin1(defaultPathExportLine);
}

QCoro::Task<> VantorelOnboardingModel::installCli() {
    if (!cli_) co_return;
    QPointer self(this);
    isInstallingCli_ = true;
    cliMessage_.reset();
    cliInstallFailed_ = false;
    publish();
    auto installing = cli_->install();
    const auto installed = co_await std::move(installing);
    if (!self) co_return;
    if (installed) {
        refreshCli();
        cliMessage_ = cliInstalled_ ? QStringLiteral("CLI is ready for other agents.")
                                    : QStringLiteral("Installed. Add ~/.local/bin to your PATH if needed.");
    } else {
        cliMessage_ = installed.error();
        cliInstallFailed_ = true;
    }
    isInstallingCli_ = false;
    refreshCli();
}

// ---- models ----

std::vector<ModelPack> VantorelOnboardingModel::requiredModelPacks() const {
    std::vector<ModelPack> packs;
    if (!library_) return packs;
    const auto runtimes = models_ ? models_->runtimes : recall_client::BuildRuntimes{};
    std::copy_if(library_->packs.begin(), library_->packs.end(), std::back_inserter(packs), [&](const ModelPack& pack) {
        return pack.required && !recall_client::unavailableInThisBuild(pack, runtimes);
    });
    return packs;
}

std::vector<ModelPack> VantorelOnboardingModel::missingRequiredModelPacks() const {
    auto packs = requiredModelPacks();
    std::erase_if(packs, [](const ModelPack& pack) { return pack.present; });
    return packs;
}

bool VantorelOnboardingModel::requiredModelsReady() const {
    return library_ && missingRequiredModelPacks().empty();
}

std::optional<double> VantorelOnboardingModel::modelDownloadProgress() const {
    if (!library_ || !library_->download) return std::nullopt;
    return library_->download->fraction();
}

std::optional<std::int64_t> VantorelOnboardingModel::modelDownloadPercent() const {
    if (!library_ || !library_->download) return std::nullopt;
    return library_->download->percent();
}

bool VantorelOnboardingModel::modelDownloadPaused() const {
    return library_ && library_->download && library_->download->isPaused();
}

QSet<QString> VantorelOnboardingModel::scheduledModelPackIds() const {
    QSet<QString> ids;
    if (!library_ || !library_->download || !library_->download->queueRunning()) return ids;
    ids.insert(q(library_->download->packId));
    for (const auto& id : library_->download->queuedPackIds) ids.insert(q(id));
    return ids;
}

bool VantorelOnboardingModel::hasUnscheduledRequiredModelPacks() const {
    const auto scheduled = scheduledModelPackIds();
    const auto missing = missingRequiredModelPacks();
    return std::any_of(missing.begin(), missing.end(),
                       [&](const ModelPack& pack) { return !scheduled.contains(q(pack.id)); });
}

QVariantList VantorelOnboardingModel::requiredModelPackRows() const {
    QVariantList rows;
    for (const auto& pack : requiredModelPacks()) {
        rows << QVariant::fromValue(modelPackRow(pack, library_));
    }
    return rows;
}

QString VantorelOnboardingModel::modelDownloadLineText() const {
    return showsDownloadBlock() ? modelDownloadLine(*library_->download, library_) : QString();
}

QString VantorelOnboardingModel::modelStageNoteText() const {
    return modelStageNote(
        {.message = modelMessage_, .isDownloading = isDownloadingModels_, .isPaused = modelDownloadPaused()});
}

bool VantorelOnboardingModel::offersModelPacks() const {
    return !library_ || !requiredModelPacks().empty();
}

QString VantorelOnboardingModel::modelStageTitleText() const {
    return modelStageTitle(offersModelPacks());
}

QString VantorelOnboardingModel::modelStageIntroText() const {
    return modelStageIntro(offersModelPacks());
}

void VantorelOnboardingModel::applyModelLibrary(ModelLibrary library, bool mayStartMonitor) {
    library_ = std::move(library);
    if (const auto& download = library_->download) {
        isDownloadingModels_ = download->queueRunning();
        downloadingPackId_ =
            download->isActive() || download->isPaused() ? std::optional(q(download->packId)) : std::nullopt;
        if (download->state == ModelPackState::failed && download->error && !download->error->empty()) {
            modelMessage_ = q(*download->error);
        }
        publish();
        if (download->queueRunning() && mayStartMonitor) startModelDownloadMonitor();
        return;
    }
    isDownloadingModels_ = false;
    downloadingPackId_.reset();
    const bool ready = std::all_of(library_->packs.begin(), library_->packs.end(),
                                   [](const ModelPack& pack) { return !pack.required || pack.present; });
    if (ready) modelMessage_ = QStringLiteral("Required models are ready.");
    publish();
}

QCoro::Task<> VantorelOnboardingModel::refreshModels() {
    if (!models_) co_return;
    QPointer self(this);
    isLoadingModels_ = true;
    publish();
    auto asking = models_->status();
    auto reply = co_await std::move(asking);
    if (!self) co_return;
    if (reply) {
        applyModelLibrary(std::move(*reply));
        const bool failed = library_->download && library_->download->state == ModelPackState::failed;
        if (!failed) modelMessage_.reset();
    } else {
        modelMessage_ = reply.error();
    }
    isLoadingModels_ = false;
    publish();
}

QCoro::Task<> VantorelOnboardingModel::downloadRequiredModels() {
    if (!models_ || isStartingModelDownload_) co_return;
    QPointer self(this);
    if (!library_) {
        auto refreshing = refreshModels();
        co_await std::move(refreshing);
        if (!self) co_return;
    }
    const auto scheduled = scheduledModelPackIds();
    std::vector<std::string> ids;
    for (const auto& pack : missingRequiredModelPacks()) {
        if (!scheduled.contains(q(pack.id))) ids.push_back(pack.id);
    }
    if (ids.empty()) co_return;
    isStartingModelDownload_ = true;
    modelMessage_.reset();
    publish();
    auto starting = models_->download(std::move(ids));
    auto reply = co_await std::move(starting);
    if (!self) co_return;
    if (reply)
        applyModelLibrary(std::move(*reply));
    else
        modelMessage_ = reply.error();
    isStartingModelDownload_ = false;
    publish();
}

void VantorelOnboardingModel::startModelDownloadMonitor() {
    if (!models_ || !mayWatchDownloads_ || downloadMonitor_.isWatching()) return;
    auto status = models_->status;
    QPointer self(this);
    auto tick = [self, status](PollingLoop::IsCurrent isCurrent) -> QCoro::Task<bool> {
        auto asking = status();
        auto reply = co_await std::move(asking);
        if (!self) co_return false;
        if (!reply) {
            self->modelMessage_ = reply.error();
            self->publish();
            co_return false;
        }
        // A reply that comes after a stop is still shown, but it does not start watching again.
        self->applyModelLibrary(std::move(*reply), isCurrent());
        co_return self->library_->download && self->library_->download->queueRunning();
    };
    downloadMonitor_.start(std::move(tick));
}

void VantorelOnboardingModel::stopObservingModelDownloads() {
    mayWatchDownloads_ = false;
    downloadMonitor_.stop();
}

}  // namespace vantorel::onboarding
