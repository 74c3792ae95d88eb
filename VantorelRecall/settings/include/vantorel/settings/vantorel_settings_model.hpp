// The settings model: the daemon's settings, the model library, recent jobs, the measured
// storage, the one status line, the assistant connection being edited and a busy flag per kind
// of action. Every action makes a new client for the daemon's socket, changes a setting only
// through update_settings with just the fields it changes, and ends in `message`. While a
// download is active the model polls the library every 0.35 s and keeps a smoothed rate.
// The API key typed in the assistant panel leaves only inside update_settings (the daemon keeps
// it in the keyring); the model never logs it, never stores it and never hands it back.
// Threading: GUI thread; daemon requests and storage walks run on the client-call pool. The
// awaitable forms (…Task) are for tests and hosts that need to know when an action is done.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <qcoro/qcorotask.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/settings/storage_snapshot.hpp"
#include "vantorel/settings/transfer_rate.hpp"
#include "vantorel/settings/vantorel_settings_modeling.hpp"

namespace vantorel::settings {

// The application's installer of the command-line client `vantorel` (blocking file work: the
// model calls it off the GUI thread). A host without one offers nothing to install.
struct CliInstaller {
    // The installed file, or the user-facing description of the failure.
    std::function<std::expected<std::filesystem::path, std::string>()> install = [] {
        return std::expected<std::filesystem::path, std::string>(
            std::unexpected(std::string("This build has no command-line client to install.")));
    };
    std::function<bool()> isOnPath = [] { return false; };
    std::function<std::string()> statusSummary = [] { return std::string(); };
    // Whether the installed client is there and executable.
    std::function<bool()> isInstalled = [] { return false; };
};

struct SettingsModelEnvironment {
    std::string socketPath;
    std::filesystem::path defaultDataDirectory;
    std::filesystem::path defaultModelDirectory;
    std::filesystem::path logDirectory;
    CliInstaller cli;
    // What this build runs of the packs: a pack it cannot run is offered for no download.
    recall_client::BuildRuntimes runtimes;
    // Whether an application (by desktop id) is installed, and its name and icon.
    std::function<bool(const std::string&)> isInstalled = [](const std::string&) { return false; };
    std::function<QString(const QString&)> applicationName = [](const QString&) { return QString(); };
    std::function<QString(const QString&)> applicationIcon = [](const QString&) { return QString(); };
    // {id, name} of the applications the user may pick from.
    std::function<std::vector<std::pair<std::string, std::string>>()> applications = [] {
        return std::vector<std::pair<std::string, std::string>>{};
    };

    // The same, answered from an index of the desktop entries (XDG_DATA_HOME and XDG_DATA_DIRS).
    void useDesktopApplications(std::shared_ptr<const DesktopApplications> apps);
};

class VantorelSettingsModel final : public VantorelSettingsModeling {
    Q_OBJECT

public:
    static constexpr int monitorIntervalMs = 350;
    static constexpr std::string_view defaultHubHost = "huggingface.co";

    explicit VantorelSettingsModel(SettingsModelEnvironment environment, QObject* parent = nullptr);
    ~VantorelSettingsModel() override;

    bool hasSettings() const override { return settings_.has_value(); }
    QString message() const override { return message_; }
    bool isRefreshing() const override { return isRefreshing_; }
    bool recordAudio() const override;
    QVariantList excludedApps() const override;
    QVariantList installedApps() const override;
    QStringList excludedDomains() const override;
    double storageLimitBytes() const override;
    QVariantList storageLimitOptions() const override;
    QString uiLanguage() const override;
    QString summaryLanguage() const override;
    QVariantList uiLanguageOptions() const override;
    QVariantList summaryLanguageOptions() const override;
    QString llmProvider() const override;
    bool llmApiKeySet() const override { return settings_ && settings_->llmApiKeySet; }
    QString modelDownloadEndpoint() const override;
    QString captureCadenceTitle() const override;
    QString dataDirectoryPath() const override;
    QString modelDirectoryPath() const override;
    QString logFilePath() const override;
    QVariantMap storage() const override;
    bool hasLibrary() const override { return library_.has_value(); }
    QVariantList packs() const override;
    int enqueueableCount() const override;
    QString providerFootnote() const override;
    QVariantMap mlxPanel() const override;
    QVariantMap ollamaPanel() const override;
    QVariantList downloadQueue() const override;
    QVariantList recentJobs() const override;
    QVariantMap llmProbe() const override;
    int missingRequiredCount() const override;
    bool isControllingDownload() const override { return isControllingDownload_; }
    bool isUpdatingAudio() const override { return isUpdatingAudio_; }
    bool isUpdatingStorageLimit() const override { return isUpdatingStorageLimit_; }
    bool isUpdatingLanguage() const override { return isUpdatingLanguage_; }
    bool isUpdatingExclusions() const override { return isUpdatingExclusions_; }
    bool isClearingHistory() const override { return isClearingHistory_; }
    bool isProbingLlm() const override { return isProbingLlm_; }
    bool isUpdatingLlm() const override { return isUpdatingLlm_; }
    QString draftLlmBaseUrl() const override { return draftLlmBaseUrl_; }
    void setDraftLlmBaseUrl(const QString& value) override;
    QString draftLlmModel() const override { return draftLlmModel_; }
    void setDraftLlmModel(const QString& value) override;
    void setDraftLlmApiKey(const QString& value) override;
    bool hasDraftLlmApiKey() const override { return !draftLlmApiKey_.trimmed().isEmpty(); }
    QString cliStatus() const override { return cliStatus_; }
    bool isInstallingCli() const override { return isInstallingCli_; }
    bool cliInstalled() const override { return cliInstalled_; }
    bool developerOptionsUnlocked() const override { return developerOptionsUnlocked_; }
    bool developerOptionsEnabled() const override { return developerOptionsEnabled_; }

    void refresh() override { refreshTask(); }
    void setRecordAudio(bool on) override { setRecordAudioTask(on); }
    void setStorageLimitBytes(double bytes) override;
    void setUiLanguage(const QString& code) override;
    void setSummaryLanguage(const QString& code) override;
    void excludeBundle(const QString& bundleId) override { excludeBundleTask(bundleId); }
    void includeBundle(const QString& bundleId) override { includeBundleTask(bundleId); }
    void excludeDomain(const QString& domain) override { excludeDomainTask(domain); }
    void includeDomain(const QString& domain) override { includeDomainTask(domain); }
    void clearHistory(const QString& scope) override { clearHistoryTask(scope); }
    void download(const QString& packId) override;
    void pauseModelDownloads() override;
    void resumeModelDownloads() override { resumeModelDownloadsTask(); }
    void cancelModelDownloads() override;
    void cancelModelDownload(const QString& packId) override { cancelModelDownloadTask(packId); }
    void remove(const QString& packId) override { removeTask(packId); }
    void updateModelDownloadEndpoint(const QString& endpoint) override { updateModelDownloadEndpointTask(endpoint); }
    void setLlmProvider(const QString& provider) override { setLlmProviderTask(provider); }
    void saveLlmConnection() override { saveLlmConnectionTask(); }
    void probeLlm() override { probeLlmTask(); }
    void reveal(const QString& path) override;
    void revealLogs() override;
    void copyDiagnostics() override;
    void installCli() override { installCliTask(); }
    void unlockDeveloperOptions() override;
    void setDeveloperOptionsEnabled(bool on) override;
    void replayOnboarding() override;

    QCoro::Task<> refreshTask();
    QCoro::Task<> setRecordAudioTask(bool on);
    QCoro::Task<> setStorageLimitBytesTask(std::uint64_t bytes);
    QCoro::Task<> persistLanguageTask(std::optional<std::string> ui, std::optional<std::string> summary);
    QCoro::Task<> excludeBundleTask(QString bundleId);
    QCoro::Task<> includeBundleTask(QString bundleId);
    QCoro::Task<> excludeDomainTask(QString domain);
    QCoro::Task<> includeDomainTask(QString domain);
    QCoro::Task<> clearHistoryTask(QString scope);
    QCoro::Task<> downloadTask(std::optional<std::string> packId);
    // The queue controls: one in flight at a time; false when nothing was sent or it failed.
    QCoro::Task<bool> controlTask(
        std::function<recall_client::ClientResult<recall_client::ModelLibrary>(recall_client::UnixSocketDaemonClient&)>
            operation);
    QCoro::Task<> resumeModelDownloadsTask();
    QCoro::Task<> cancelModelDownloadTask(QString packId);
    QCoro::Task<> removeTask(QString packId);
    QCoro::Task<> updateModelDownloadEndpointTask(QString endpoint);
    QCoro::Task<> setLlmProviderTask(QString provider);
    QCoro::Task<> saveLlmConnectionTask();
    QCoro::Task<> probeLlmTask();
    QCoro::Task<> installCliTask();

    // Stops polling (the window was closed); the next refresh restarts it for an active download.
    void stopDownloadMonitor();
    [[nodiscard]] bool isMonitoringDownloads() const noexcept { return monitorRunning_; }
    [[nodiscard]] const std::optional<recall_client::AppSettings>& settingsRecord() const noexcept { return settings_; }
    [[nodiscard]] const std::optional<recall_client::ModelLibrary>& libraryRecord() const noexcept { return library_; }
    [[nodiscard]] std::optional<double> downloadRateBytesPerSecond() const { return rate_.bytesPerSecond(); }

private:
    using Client = recall_client::UnixSocketDaemonClient;
    using SettingsReply = recall_client::ClientResult<recall_client::AppSettings>;

    // update_settings with only the fields of `update`; the reply replaces the settings.
    QCoro::Task<SettingsReply> sendUpdate(recall_client::SettingsUpdate update);
    QCoro::Task<> saveExclusions(std::vector<std::string> bundleIds, QString success);
    QCoro::Task<> saveDomainExclusions(std::vector<std::string> domains, QString success);
    QCoro::Task<> persistRecommendedOllamaModelIfNeeded();
    QCoro::Task<> measureStorage();
    // Reads cliStatus and cliInstalled again.
    QCoro::Task<> readCliState();
    QCoro::Task<> monitorDownloads();
    void applyDownloadState(const std::optional<recall_client::ModelDownloadProgress>& download);
    void startDownloadMonitor();
    std::vector<std::string> excludedBundleIdList() const;
    QString appDisplayName(const std::string& bundleId) const;
    QString languageLabel(const std::string& code) const;
    std::filesystem::path runtimeDirectory() const;
    void setMessage(QString text);
    void publish() { Q_EMIT changed(); }
    void wipeDraftApiKey();
    // Takes the daemon's latest model library as the one shown.
    void setLibrary(recall_client::ModelLibrary library);

    SettingsModelEnvironment environment_;
    std::optional<recall_client::AppSettings> settings_;
    std::optional<recall_client::ModelLibrary> library_;
    std::vector<recall_client::ModelJob> recentJobs_;
    std::optional<recall_client::LlmEndpointStatus> llmProbe_;
    VantorelStorageSnapshot storage_;
    QString message_;
    QString draftLlmBaseUrl_;
    QString draftLlmModel_;
    QString draftLlmApiKey_;
    QString cliStatus_;
    DownloadRateEstimator rate_;
    bool isRefreshing_ = false;
    bool isControllingDownload_ = false;
    bool isUpdatingAudio_ = false;
    bool isUpdatingStorageLimit_ = false;
    bool isUpdatingLanguage_ = false;
    bool isUpdatingExclusions_ = false;
    bool isClearingHistory_ = false;
    bool isProbingLlm_ = false;
    bool isUpdatingLlm_ = false;
    bool isInstallingCli_ = false;
    bool cliInstalled_ = false;
    bool developerOptionsUnlocked_ = false;
    bool developerOptionsEnabled_ = false;
    bool monitorRunning_ = false;
    // Bumped by every read of the client's state and every install; only the latest is applied.
    int cliGeneration_ = 0;
    // Bumped to stop the running monitor at its next step.
    int monitorGeneration_ = 0;
    // Bumped by every library taken; a monitor poll answered after another reply was taken is
    // older than that reply and is dropped.
    int libraryWrites_ = 0;
};

}  // namespace vantorel::settings
