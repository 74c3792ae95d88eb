// The state behind the onboarding window: the stage (hot key, privacy, command-line client,
// models), the hot-key practice, the exclusions' busy flag, the client's install state and the
// required model packs with their download. The model owns no service: everything it does goes
// through its three action records and the shared hot-key store.
// Every operation announces `changed`, also a privacy operation that changed nothing here (the
// lists live behind the callbacks). While the daemon's download queue runs the model polls the
// library every 0.35 s; at most one such poll runs, and leaving the models stage or finishing
// stops it.
// Threading: GUI thread only; the tasks suspend at their callbacks.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_actions.hpp"
#include "vantorel/onboarding/onboarding_stage.hpp"
#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/onboarding/polling_loop.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"

namespace vantorel::onboarding {

// The waits of the model: the key cap's flash after a practice press and the download poll.
struct OnboardingTiming {
    Sleeper sleeper = steadySleeper();
    std::chrono::milliseconds keyFlash{140};
    std::chrono::milliseconds downloadPoll{350};
};

class VantorelOnboardingModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding controller")
    Q_PROPERTY(int stage READ stageValue NOTIFY changed)
    Q_PROPERTY(bool didPractice READ didPractice NOTIFY changed)
    Q_PROPERTY(QStringList pressedPracticeSegments READ pressedPracticeSegmentList NOTIFY changed)
    Q_PROPERTY(QStringList highlightedPracticeSegments READ highlightedPracticeSegmentList NOTIFY changed)
    Q_PROPERTY(vantorel::onboarding::HotKeyHint hotKeyHint READ hotKeyHintValue NOTIFY changed)
    Q_PROPERTY(vantorel::overlay::RecallHotKeyStore* hotKeys READ hotKeys CONSTANT)
    Q_PROPERTY(bool hasPrivacyActions READ hasPrivacyActions CONSTANT)
    Q_PROPERTY(bool hasCliActions READ hasCliActions CONSTANT)
    Q_PROPERTY(bool hasModelActions READ hasModelActions CONSTANT)
    Q_PROPERTY(bool isUpdatingPrivacy READ isUpdatingPrivacy NOTIFY changed)
    Q_PROPERTY(QVariantList privacyApps READ privacyApps NOTIFY changed)
    Q_PROPERTY(QVariantList privacyDomains READ privacyDomains NOTIFY changed)
    Q_PROPERTY(QVariantList privacyAppChoices READ privacyAppChoices NOTIFY changed)
    Q_PROPERTY(QString privacyMessage READ privacyMessageText NOTIFY changed)
    Q_PROPERTY(QString cliStatus READ cliStatus NOTIFY changed)
    Q_PROPERTY(bool cliInstalled READ cliInstalled NOTIFY changed)
    Q_PROPERTY(bool isInstallingCli READ isInstallingCli NOTIFY changed)
    Q_PROPERTY(QString cliMessage READ cliMessageText NOTIFY changed)
    Q_PROPERTY(bool cliInstallFailed READ cliInstallFailed NOTIFY changed)
    Q_PROPERTY(QString pathExportLine READ pathExportLine NOTIFY changed)
    Q_PROPERTY(bool hasModelLibrary READ hasModelLibrary NOTIFY changed)
    Q_PROPERTY(bool isLoadingModels READ isLoadingModels NOTIFY changed)
    Q_PROPERTY(bool isDownloadingModels READ isDownloadingModels NOTIFY changed)
    Q_PROPERTY(bool isStartingModelDownload READ isStartingModelDownload NOTIFY changed)
    Q_PROPERTY(QString modelMessage READ modelMessageText NOTIFY changed)
    Q_PROPERTY(QVariantList requiredModelPackRows READ requiredModelPackRows NOTIFY changed)
    Q_PROPERTY(bool requiredModelsReady READ requiredModelsReady NOTIFY changed)
    Q_PROPERTY(double modelDownloadFraction READ modelDownloadFraction NOTIFY changed)
    Q_PROPERTY(int modelDownloadPercentShown READ modelDownloadPercentShown NOTIFY changed)
    Q_PROPERTY(bool modelDownloadPaused READ modelDownloadPaused NOTIFY changed)
    Q_PROPERTY(bool hasUnscheduledRequiredModelPacks READ hasUnscheduledRequiredModelPacks NOTIFY changed)
    Q_PROPERTY(bool showsDownloadBlock READ showsDownloadBlock NOTIFY changed)
    Q_PROPERTY(QString modelDownloadLine READ modelDownloadLineText NOTIFY changed)
    Q_PROPERTY(QString modelStageNote READ modelStageNoteText NOTIFY changed)
    Q_PROPERTY(QString modelStageTitle READ modelStageTitleText NOTIFY changed)
    Q_PROPERTY(QString modelStageIntro READ modelStageIntroText NOTIFY changed)

public:
    static constexpr auto defaultPathExportLine = "export PATH=\"$HOME/.local/bin:$PATH\"";

    VantorelOnboardingModel(overlay::RecallHotKeyStore& hotKeys,
                            std::optional<VantorelOnboardingPrivacyActions> privacy,
                            std::optional<VantorelOnboardingCliActions> cli,
                            std::optional<VantorelOnboardingModelActions> models, OnboardingTiming timing = {},
                            QObject* parent = nullptr);

    // ---- values ----
    [[nodiscard]] VantorelOnboardingStage stage() const noexcept { return stage_; }
    [[nodiscard]] int stageValue() const noexcept { return static_cast<int>(stage_); }
    [[nodiscard]] bool didPractice() const noexcept { return didPractice_; }
    [[nodiscard]] const QSet<QString>& pressedPracticeSegments() const noexcept { return pressed_; }
    [[nodiscard]] const QSet<QString>& highlightedPracticeSegments() const noexcept { return highlighted_; }
    [[nodiscard]] QStringList pressedPracticeSegmentList() const { return {pressed_.begin(), pressed_.end()}; }
    [[nodiscard]] QStringList highlightedPracticeSegmentList() const {
        return {highlighted_.begin(), highlighted_.end()};
    }
    [[nodiscard]] HotKeyHint hotKeyHintValue() const;
    [[nodiscard]] overlay::RecallHotKeyStore* hotKeys() const noexcept { return &hotKeys_; }
    [[nodiscard]] bool hasPrivacyActions() const noexcept { return privacy_.has_value(); }
    [[nodiscard]] bool hasCliActions() const noexcept { return cli_.has_value(); }
    [[nodiscard]] bool hasModelActions() const noexcept { return models_.has_value(); }
    [[nodiscard]] const std::optional<VantorelOnboardingPrivacyActions>& privacyActions() const noexcept {
        return privacy_;
    }

    [[nodiscard]] bool isUpdatingPrivacy() const noexcept { return isUpdatingPrivacy_; }
    [[nodiscard]] QSet<QString> protectedPrivacyApps() const;
    [[nodiscard]] std::optional<QString> privacyMessage() const;
    [[nodiscard]] QString privacyMessageText() const { return privacyMessage().value_or(QString()); }
    // Rows of the privacy stage, each an OnboardingExclusionRow.
    [[nodiscard]] QVariantList privacyApps() const;
    [[nodiscard]] QVariantList privacyDomains() const;
    // What the application chooser lists, each a chrome::ApplicationChoice.
    [[nodiscard]] QVariantList privacyAppChoices() const;

    [[nodiscard]] const QString& cliStatus() const noexcept { return cliStatus_; }
    [[nodiscard]] bool cliInstalled() const noexcept { return cliInstalled_; }
    [[nodiscard]] bool isInstallingCli() const noexcept { return isInstallingCli_; }
    [[nodiscard]] const std::optional<QString>& cliMessage() const noexcept { return cliMessage_; }
    [[nodiscard]] QString cliMessageText() const { return cliMessage_.value_or(QString()); }
    // The last install failed, so `cliMessage` is its error rather than its outcome.
    [[nodiscard]] bool cliInstallFailed() const noexcept { return cliInstallFailed_; }
    [[nodiscard]] QString pathExportLine() const;

    [[nodiscard]] const std::optional<recall_client::ModelLibrary>& modelLibrary() const noexcept { return library_; }
    [[nodiscard]] bool hasModelLibrary() const noexcept { return library_.has_value(); }
    [[nodiscard]] bool isLoadingModels() const noexcept { return isLoadingModels_; }
    [[nodiscard]] bool isDownloadingModels() const noexcept { return isDownloadingModels_; }
    [[nodiscard]] bool isStartingModelDownload() const noexcept { return isStartingModelDownload_; }
    [[nodiscard]] const std::optional<QString>& downloadingPackId() const noexcept { return downloadingPackId_; }
    [[nodiscard]] const std::optional<QString>& modelMessage() const noexcept { return modelMessage_; }
    [[nodiscard]] QString modelMessageText() const { return modelMessage_.value_or(QString()); }
    [[nodiscard]] bool isObservingModelDownloads() const noexcept { return downloadMonitor_.isWatching(); }

    // Derived download values (computed on every read).
    [[nodiscard]] std::vector<recall_client::ModelPack> requiredModelPacks() const;
    // False once the library is known and none of its required packs can run in this build.
    [[nodiscard]] bool offersModelPacks() const;
    [[nodiscard]] std::vector<recall_client::ModelPack> missingRequiredModelPacks() const;
    [[nodiscard]] bool requiredModelsReady() const;
    [[nodiscard]] std::optional<double> modelDownloadProgress() const;
    [[nodiscard]] std::optional<std::int64_t> modelDownloadPercent() const;
    [[nodiscard]] bool modelDownloadPaused() const;
    [[nodiscard]] QSet<QString> scheduledModelPackIds() const;
    [[nodiscard]] bool hasUnscheduledRequiredModelPacks() const;
    // The models stage's rows, each a ModelPackRow.
    [[nodiscard]] QVariantList requiredModelPackRows() const;
    [[nodiscard]] double modelDownloadFraction() const { return modelDownloadProgress().value_or(0.0); }
    [[nodiscard]] int modelDownloadPercentShown() const { return static_cast<int>(modelDownloadPercent().value_or(0)); }
    [[nodiscard]] bool showsDownloadBlock() const { return isDownloadingModels_ && library_ && library_->download; }
    [[nodiscard]] QString modelDownloadLineText() const;
    [[nodiscard]] QString modelStageNoteText() const;
    [[nodiscard]] QString modelStageTitleText() const;
    [[nodiscard]] QString modelStageIntroText() const;

    // ---- practice ----
    Q_INVOKABLE bool registerPractice();
    void updatePracticeModifiers(overlay::RecallHotKeyModifiers modifiers);
    void updatePracticeKey(std::uint16_t keyCode, bool isPressed);
    Q_INVOKABLE void beginHotKeyRecording();

    // ---- stages ----
    Q_INVOKABLE void advanceFromHotKey();
    Q_INVOKABLE void advanceFromPrivacy();
    Q_INVOKABLE void advanceFromCli();
    Q_INVOKABLE void goBack();

    // ---- privacy ----
    QCoro::Task<> refreshPrivacy();
    QCoro::Task<> addPrivacyApp(QString bundleId);
    QCoro::Task<> removePrivacyApp(QString bundleId);
    QCoro::Task<> addPrivacyDomain(QString text);
    QCoro::Task<> removePrivacyDomain(QString domain);
    // The view's forms: start the operation and return at once.
    Q_INVOKABLE void addApp(const QString& bundleId) { [[maybe_unused]] auto running = addPrivacyApp(bundleId); }
    Q_INVOKABLE void removeApp(const QString& bundleId) { [[maybe_unused]] auto running = removePrivacyApp(bundleId); }
    Q_INVOKABLE void addDomain(const QString& text) { [[maybe_unused]] auto running = addPrivacyDomain(text); }
    Q_INVOKABLE void removeDomain(const QString& domain) {
        [[maybe_unused]] auto running = removePrivacyDomain(domain);
    }

    // ---- command-line client ----
    Q_INVOKABLE void refreshCli();
    QCoro::Task<> installCli();
    Q_INVOKABLE void startInstallCli() { [[maybe_unused]] auto running = installCli(); }

    // ---- models ----
    QCoro::Task<> refreshModels();
    QCoro::Task<> downloadRequiredModels();
    Q_INVOKABLE void startRefreshModels() { [[maybe_unused]] auto running = refreshModels(); }
    Q_INVOKABLE void startDownloadRequiredModels() { [[maybe_unused]] auto running = downloadRequiredModels(); }
    Q_INVOKABLE void stopObservingModelDownloads();

Q_SIGNALS:
    void changed();

private:
    using LibraryReply = VantorelOnboardingModelActions::LibraryReply;

    void enterStageAfterPrivacy();
    void enterModelsStage();
    void startPrivacyRefresh();
    QCoro::Task<> runPrivacyChange(std::function<QCoro::Task<>()> change);
    QCoro::Task<> releaseKeyCapAfterFlash(QString label);
    void applyModelLibrary(recall_client::ModelLibrary library, bool mayStartMonitor = true);
    void startModelDownloadMonitor();
    void publish() { Q_EMIT changed(); }

    overlay::RecallHotKeyStore& hotKeys_;
    std::optional<VantorelOnboardingPrivacyActions> privacy_;
    std::optional<VantorelOnboardingCliActions> cli_;
    std::optional<VantorelOnboardingModelActions> models_;
    OnboardingTiming timing_;

    bool didPractice_ = false;
    QSet<QString> pressed_;
    QSet<QString> highlighted_;
    VantorelOnboardingStage stage_ = VantorelOnboardingStage::hotKey;
    QString cliStatus_ = QStringLiteral("Not installed yet.");
    bool cliInstalled_ = false;
    bool isInstallingCli_ = false;
    std::optional<QString> cliMessage_;
    bool cliInstallFailed_ = false;
    std::optional<recall_client::ModelLibrary> library_;
    bool isLoadingModels_ = false;
    bool isDownloadingModels_ = false;
    bool isStartingModelDownload_ = false;
    std::optional<QString> downloadingPackId_;
    std::optional<QString> modelMessage_;
    bool isUpdatingPrivacy_ = false;
    // Watching is allowed from entering the models stage until it is left or onboarding ends, so
    // a late reply never starts a poll behind the user's back.
    bool mayWatchDownloads_ = false;
    PollingLoop downloadMonitor_;
};

}  // namespace vantorel::onboarding
