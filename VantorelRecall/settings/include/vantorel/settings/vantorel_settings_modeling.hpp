// The seam between the settings views and the settings model: what a view reads (one `changed`
// signal for every published member) and the actions it calls. The views name only this type,
// so any host (the settings window, the overlay) can show them over any implementation.
// Threading: GUI thread only. Actions return at once; their daemon work runs off the GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantorel::settings {

class VantorelSettingsModeling : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VantorelSettingsModeling)
    QML_UNCREATABLE("the application makes the settings model")

    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(bool recordAudio READ recordAudio NOTIFY changed)
    Q_PROPERTY(QVariantList excludedApps READ excludedApps NOTIFY changed)
    // {bundleId, name, icon} of the applications that can still be excluded.
    Q_PROPERTY(QVariantList installedApps READ installedApps NOTIFY changed)
    Q_PROPERTY(QStringList excludedDomains READ excludedDomains NOTIFY changed)
    Q_PROPERTY(double storageLimitBytes READ storageLimitBytes NOTIFY changed)
    // {id (the bytes in decimal), title} of the memory-limit menu, the current limit among them.
    Q_PROPERTY(QVariantList storageLimitOptions READ storageLimitOptions NOTIFY changed)
    Q_PROPERTY(QString uiLanguage READ uiLanguage NOTIFY changed)
    Q_PROPERTY(QString summaryLanguage READ summaryLanguage NOTIFY changed)
    Q_PROPERTY(QVariantList uiLanguageOptions READ uiLanguageOptions NOTIFY changed)
    Q_PROPERTY(QVariantList summaryLanguageOptions READ summaryLanguageOptions NOTIFY changed)
    Q_PROPERTY(QString llmProvider READ llmProvider NOTIFY changed)
    Q_PROPERTY(bool llmApiKeySet READ llmApiKeySet NOTIFY changed)
    Q_PROPERTY(QString modelDownloadEndpoint READ modelDownloadEndpoint NOTIFY changed)
    Q_PROPERTY(QString captureCadenceTitle READ captureCadenceTitle NOTIFY changed)
    Q_PROPERTY(QString dataDirectoryPath READ dataDirectoryPath NOTIFY changed)
    Q_PROPERTY(QString modelDirectoryPath READ modelDirectoryPath NOTIFY changed)
    Q_PROPERTY(QString logFilePath READ logFilePath NOTIFY changed)
    Q_PROPERTY(QVariantMap storage READ storage NOTIFY changed)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    // The pack list's rows (the managed MLX packs marked `managedMlx`) and what is left to fetch.
    Q_PROPERTY(QVariantList packs READ packs NOTIFY changed)
    Q_PROPERTY(int enqueueableCount READ enqueueableCount NOTIFY changed)
    // The assistant source: its footnote and the MLX and Ollama panels' values.
    Q_PROPERTY(QString providerFootnote READ providerFootnote NOTIFY changed)
    Q_PROPERTY(QVariantMap mlxPanel READ mlxPanel NOTIFY changed)
    Q_PROPERTY(QVariantMap ollamaPanel READ ollamaPanel NOTIFY changed)
    Q_PROPERTY(QVariantList downloadQueue READ downloadQueue NOTIFY changed)
    Q_PROPERTY(QVariantList recentJobs READ recentJobs NOTIFY changed)
    Q_PROPERTY(QVariantMap llmProbe READ llmProbe NOTIFY changed)
    Q_PROPERTY(int missingRequiredCount READ missingRequiredCount NOTIFY changed)
    Q_PROPERTY(bool isControllingDownload READ isControllingDownload NOTIFY changed)
    Q_PROPERTY(bool isUpdatingAudio READ isUpdatingAudio NOTIFY changed)
    Q_PROPERTY(bool isUpdatingStorageLimit READ isUpdatingStorageLimit NOTIFY changed)
    Q_PROPERTY(bool isUpdatingLanguage READ isUpdatingLanguage NOTIFY changed)
    Q_PROPERTY(bool isUpdatingExclusions READ isUpdatingExclusions NOTIFY changed)
    Q_PROPERTY(bool isClearingHistory READ isClearingHistory NOTIFY changed)
    Q_PROPERTY(bool isProbingLlm READ isProbingLlm NOTIFY changed)
    Q_PROPERTY(bool isUpdatingLlm READ isUpdatingLlm NOTIFY changed)
    Q_PROPERTY(QString draftLlmBaseUrl READ draftLlmBaseUrl WRITE setDraftLlmBaseUrl NOTIFY changed)
    Q_PROPERTY(QString draftLlmModel READ draftLlmModel WRITE setDraftLlmModel NOTIFY changed)
    // Write-only for the view: the typed key is never read back.
    Q_PROPERTY(QString draftLlmApiKey READ emptyText WRITE setDraftLlmApiKey NOTIFY changed)
    Q_PROPERTY(bool hasDraftLlmApiKey READ hasDraftLlmApiKey NOTIFY changed)
    Q_PROPERTY(QString cliStatus READ cliStatus NOTIFY changed)
    Q_PROPERTY(bool isInstallingCli READ isInstallingCli NOTIFY changed)
    Q_PROPERTY(bool cliInstalled READ cliInstalled NOTIFY changed)
    Q_PROPERTY(bool developerOptionsUnlocked READ developerOptionsUnlocked NOTIFY changed)
    Q_PROPERTY(bool developerOptionsEnabled READ developerOptionsEnabled NOTIFY changed)

public:
    using QObject::QObject;

    virtual bool hasSettings() const = 0;
    virtual QString message() const = 0;
    virtual bool isRefreshing() const = 0;
    virtual bool recordAudio() const = 0;
    // {bundleId, name, icon} in display-name order.
    virtual QVariantList excludedApps() const = 0;
    virtual QVariantList installedApps() const = 0;
    virtual QStringList excludedDomains() const = 0;
    virtual double storageLimitBytes() const = 0;
    virtual QVariantList storageLimitOptions() const = 0;
    virtual QString uiLanguage() const = 0;
    virtual QString summaryLanguage() const = 0;
    virtual QVariantList uiLanguageOptions() const = 0;
    virtual QVariantList summaryLanguageOptions() const = 0;
    virtual QString llmProvider() const = 0;
    virtual bool llmApiKeySet() const = 0;
    virtual QString modelDownloadEndpoint() const = 0;
    virtual QString captureCadenceTitle() const = 0;
    virtual QString dataDirectoryPath() const = 0;
    virtual QString modelDirectoryPath() const = 0;
    virtual QString logFilePath() const = 0;
    virtual QVariantMap storage() const = 0;
    virtual bool hasLibrary() const = 0;
    virtual QVariantList packs() const = 0;
    virtual int enqueueableCount() const = 0;
    virtual QString providerFootnote() const = 0;
    virtual QVariantMap mlxPanel() const = 0;
    virtual QVariantMap ollamaPanel() const = 0;
    virtual QVariantList downloadQueue() const = 0;
    virtual QVariantList recentJobs() const = 0;
    virtual QVariantMap llmProbe() const = 0;
    virtual int missingRequiredCount() const = 0;
    virtual bool isControllingDownload() const = 0;
    virtual bool isUpdatingAudio() const = 0;
    virtual bool isUpdatingStorageLimit() const = 0;
    virtual bool isUpdatingLanguage() const = 0;
    virtual bool isUpdatingExclusions() const = 0;
    virtual bool isClearingHistory() const = 0;
    virtual bool isProbingLlm() const = 0;
    virtual bool isUpdatingLlm() const = 0;
    virtual QString draftLlmBaseUrl() const = 0;
    virtual void setDraftLlmBaseUrl(const QString& value) = 0;
    virtual QString draftLlmModel() const = 0;
    virtual void setDraftLlmModel(const QString& value) = 0;
    virtual void setDraftLlmApiKey(const QString& value) = 0;
    virtual bool hasDraftLlmApiKey() const = 0;
    virtual QString cliStatus() const = 0;
    virtual bool isInstallingCli() const = 0;
    virtual bool cliInstalled() const = 0;
    virtual bool developerOptionsUnlocked() const = 0;
    virtual bool developerOptionsEnabled() const = 0;
    QString emptyText() const { return {}; }

    Q_INVOKABLE virtual void refresh() = 0;
    Q_INVOKABLE virtual void setRecordAudio(bool on) = 0;
    Q_INVOKABLE virtual void setStorageLimitBytes(double bytes) = 0;
    Q_INVOKABLE virtual void setUiLanguage(const QString& code) = 0;
    Q_INVOKABLE virtual void setSummaryLanguage(const QString& code) = 0;
    Q_INVOKABLE virtual void excludeBundle(const QString& bundleId) = 0;
    Q_INVOKABLE virtual void includeBundle(const QString& bundleId) = 0;
    Q_INVOKABLE virtual void excludeDomain(const QString& domain) = 0;
    Q_INVOKABLE virtual void includeDomain(const QString& domain) = 0;
    // "last_hour", "today" or "all".
    Q_INVOKABLE virtual void clearHistory(const QString& scope) = 0;
    // An empty id asks for every missing pack.
    Q_INVOKABLE virtual void download(const QString& packId) = 0;
    Q_INVOKABLE virtual void pauseModelDownloads() = 0;
    Q_INVOKABLE virtual void resumeModelDownloads() = 0;
    Q_INVOKABLE virtual void cancelModelDownloads() = 0;
    Q_INVOKABLE virtual void cancelModelDownload(const QString& packId) = 0;
    Q_INVOKABLE virtual void remove(const QString& packId) = 0;
    Q_INVOKABLE virtual void updateModelDownloadEndpoint(const QString& endpoint) = 0;
    Q_INVOKABLE virtual void setLlmProvider(const QString& provider) = 0;
    Q_INVOKABLE virtual void saveLlmConnection() = 0;
    Q_INVOKABLE virtual void probeLlm() = 0;
    Q_INVOKABLE virtual void reveal(const QString& path) = 0;
    Q_INVOKABLE virtual void revealLogs() = 0;
    Q_INVOKABLE virtual void copyDiagnostics() = 0;
    Q_INVOKABLE virtual void installCli() = 0;
    Q_INVOKABLE virtual void unlockDeveloperOptions() = 0;
    Q_INVOKABLE virtual void setDeveloperOptionsEnabled(bool on) = 0;
    Q_INVOKABLE virtual void replayOnboarding() = 0;
    // A typed address as it would be sent: without the blanks around it.
    Q_INVOKABLE QString addressDraft(const QString& typed) const;

Q_SIGNALS:
    void changed();
    // Raised by replayOnboarding(); the host closes the settings and shows the onboarding.
    void onboardingReplayRequested();
};

}  // namespace vantorel::settings
