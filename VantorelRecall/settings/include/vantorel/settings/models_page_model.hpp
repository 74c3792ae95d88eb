// The AI Models page's model: the download queue and its controls, the assistant's source with
// the connection being edited, the model packs, where packs download from and the recent model
// jobs. While a download is active it polls the library every 0.35 s and keeps a smoothed rate.
// The API key typed in the assistant panel leaves only inside update_settings (the daemon keeps
// it in the keyring); the model never logs it, never stores it and never hands it back.
// Threading: GUI thread; daemon requests run on the client-call pool. The awaitable forms
// (…Task) are for tests and hosts that need to know when an action is done.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/chrome/keyed_row_list.hpp"
#include "vantorel/settings/assistant_panels.hpp"
#include "vantorel/settings/models_page_values.hpp"
#include "vantorel/settings/settings_view_state.hpp"
#include "vantorel/settings/transfer_rate.hpp"

namespace vantorel::settings {

class ModelsPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings model makes its pages")

    // The download queue's rows by pack id, each a ModelDownloadRow.
    Q_PROPERTY(vantorel::chrome::KeyedRowList* downloads READ downloads CONSTANT)
    Q_PROPERTY(bool isControllingDownload READ isControllingDownload NOTIFY isControllingDownloadChanged)
    // The pack list's rows by id, each a ModelPackListRow (the managed MLX packs are the
    // assistant panel's); and its footer.
    Q_PROPERTY(vantorel::chrome::KeyedRowList* packs READ packs CONSTANT)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY hasLibraryChanged)
    Q_PROPERTY(int enqueueableCount READ enqueueableCount NOTIFY enqueueableCountChanged)
    Q_PROPERTY(QString downloadMissingLabel READ downloadMissingLabel NOTIFY downloadMissingLabelChanged)
    // The sidebar's count on this page's row.
    Q_PROPERTY(int missingRequiredCount READ missingRequiredCount NOTIFY missingRequiredCountChanged)
    // The assistant source (its raw value, as the source picker's options name it), the panel
    // that sets it up, its footnote and the MLX and Ollama panels' values.
    Q_PROPERTY(QString llmProvider READ llmProvider NOTIFY llmProviderChanged)
    Q_PROPERTY(vantorel::settings::ModelsPageModel::AssistantPanel assistantPanel READ assistantPanel NOTIFY
                   llmProviderChanged)
    // The source picker's options and the MLX panel's model menu, each a SettingsMenuOption.
    Q_PROPERTY(QVariantList providerOptions READ providerOptions CONSTANT)
    Q_PROPERTY(QVariantList mlxModelOptions READ mlxModelOptions CONSTANT)
    Q_PROPERTY(QString providerFootnote READ providerFootnote NOTIFY providerFootnoteChanged)
    Q_PROPERTY(vantorel::settings::MlxPanelValues mlxPanel READ mlxPanel NOTIFY mlxPanelChanged)
    Q_PROPERTY(vantorel::settings::OllamaPanelValues ollamaPanel READ ollamaPanel NOTIFY ollamaPanelChanged)
    Q_PROPERTY(vantorel::settings::LlmProbeValues llmProbe READ llmProbe NOTIFY llmProbeChanged)
    Q_PROPERTY(bool isProbingLlm READ isProbingLlm NOTIFY isProbingLlmChanged)
    Q_PROPERTY(bool isUpdatingLlm READ isUpdatingLlm NOTIFY isUpdatingLlmChanged)
    Q_PROPERTY(bool llmApiKeySet READ llmApiKeySet NOTIFY llmApiKeySetChanged)
    Q_PROPERTY(QString draftLlmBaseUrl READ draftLlmBaseUrl WRITE setDraftLlmBaseUrl NOTIFY draftLlmBaseUrlChanged)
    Q_PROPERTY(QString draftLlmModel READ draftLlmModel WRITE setDraftLlmModel NOTIFY draftLlmModelChanged)
    // Write-only for the view: the typed key is never read back. Its NOTIFY says the draft was
    // set or wiped.
    Q_PROPERTY(QString draftLlmApiKey READ emptyText WRITE setDraftLlmApiKey NOTIFY draftLlmApiKeyChanged)
    Q_PROPERTY(bool hasDraftLlmApiKey READ hasDraftLlmApiKey NOTIFY draftLlmApiKeyChanged)
    Q_PROPERTY(QString modelDownloadEndpoint READ modelDownloadEndpoint NOTIFY modelDownloadEndpointChanged)
    // The last eight jobs, each a RecentModelJob.
    Q_PROPERTY(QVariantList recentJobs READ recentJobs NOTIFY recentJobsChanged)

public:
    enum class AssistantPanel { Mlx, Ollama, OpenAiCompatible };
    Q_ENUM(AssistantPanel)

    static constexpr int monitorIntervalMs = 350;
    static constexpr std::string_view defaultHubHost = "huggingface.co";

    explicit ModelsPageModel(SettingsViewState& state, QObject* parent = nullptr);
    ~ModelsPageModel() override;

    chrome::KeyedRowList* downloads() { return &downloads_; }
    bool isControllingDownload() const { return shown_.isControllingDownload; }
    chrome::KeyedRowList* packs() { return &packs_; }
    bool hasLibrary() const { return shown_.hasLibrary; }
    int enqueueableCount() const { return shown_.enqueueableCount; }
    QString downloadMissingLabel() const { return shown_.downloadMissingLabel; }
    int missingRequiredCount() const { return shown_.missingRequiredCount; }
    QString llmProvider() const { return shown_.llmProvider; }
    AssistantPanel assistantPanel() const;
    // Each assistant source, with why this build cannot use it where it cannot.
    QVariantList providerOptions() const;
    QVariantList mlxModelOptions() const { return menuOptions(mlxModelChoices()); }
    QString providerFootnote() const { return shown_.providerFootnote; }
    MlxPanelValues mlxPanel() const { return shown_.mlxPanel; }
    OllamaPanelValues ollamaPanel() const { return shown_.ollamaPanel; }
    LlmProbeValues llmProbe() const { return shown_.llmProbe; }
    bool isProbingLlm() const { return shown_.isProbingLlm; }
    bool isUpdatingLlm() const { return shown_.isUpdatingLlm; }
    bool llmApiKeySet() const { return shown_.llmApiKeySet; }
    QString draftLlmBaseUrl() const { return shown_.draftLlmBaseUrl; }
    void setDraftLlmBaseUrl(const QString& value);
    QString draftLlmModel() const { return shown_.draftLlmModel; }
    void setDraftLlmModel(const QString& value);
    QString emptyText() const { return {}; }
    void setDraftLlmApiKey(const QString& value);
    bool hasDraftLlmApiKey() const { return !draftLlmApiKey_.trimmed().isEmpty(); }
    QString modelDownloadEndpoint() const { return shown_.modelDownloadEndpoint; }
    QVariantList recentJobs() const { return shown_.recentJobs; }

    // An empty id asks for every missing pack.
    Q_INVOKABLE void download(const QString& packId);
    Q_INVOKABLE void pauseModelDownloads();
    Q_INVOKABLE void resumeModelDownloads() { resumeModelDownloadsTask(); }
    Q_INVOKABLE void cancelModelDownloads();
    Q_INVOKABLE void cancelModelDownload(const QString& packId) { cancelModelDownloadTask(packId); }
    Q_INVOKABLE void remove(const QString& packId) { removeTask(packId); }
    Q_INVOKABLE void updateModelDownloadEndpoint(const QString& endpoint) { updateModelDownloadEndpointTask(endpoint); }
    Q_INVOKABLE void setLlmProvider(const QString& provider) { setLlmProviderTask(provider); }
    Q_INVOKABLE void saveLlmConnection() { saveLlmConnectionTask(); }
    Q_INVOKABLE void probeLlm() { probeLlmTask(); }
    Q_INVOKABLE void reveal(const QString& path) { revealFolder(path); }
    // A typed address as it would be sent: without the blanks around it.
    Q_INVOKABLE QString addressDraft(const QString& typed) const;

    QCoro::Task<> downloadTask(std::optional<std::string> packId);
    // The queue controls: one in flight at a time; false when nothing was sent or it failed.
    QCoro::Task<bool> controlTask(
        std::function<recall_client::ClientResult<recall_client::ModelLibrary>(SettingsViewState::Client&)> operation);
    QCoro::Task<> resumeModelDownloadsTask();
    QCoro::Task<> cancelModelDownloadTask(QString packId);
    QCoro::Task<> removeTask(QString packId);
    QCoro::Task<> updateModelDownloadEndpointTask(QString endpoint);
    QCoro::Task<> setLlmProviderTask(QString provider);
    QCoro::Task<> saveLlmConnectionTask();
    QCoro::Task<> probeLlmTask();
    // After a refresh has taken the daemon's records: the jobs, the drafts from the settings and
    // the download state; then the probe and the recommended Ollama model, awaitable.
    void takeRefresh(std::vector<recall_client::ModelJob> jobs);
    QCoro::Task<> probeAfterRefresh();

    // Stops polling (the window was closed); the next refresh restarts it for an active download.
    void stopDownloadMonitor();
    [[nodiscard]] bool isMonitoringDownloads() const noexcept { return monitorRunning_; }

Q_SIGNALS:
    void isControllingDownloadChanged();
    void hasLibraryChanged();
    void enqueueableCountChanged();
    void downloadMissingLabelChanged();
    void missingRequiredCountChanged();
    void llmProviderChanged();
    void providerFootnoteChanged();
    void mlxPanelChanged();
    void ollamaPanelChanged();
    void llmProbeChanged();
    void isProbingLlmChanged();
    void isUpdatingLlmChanged();
    void llmApiKeySetChanged();
    void draftLlmBaseUrlChanged();
    void draftLlmModelChanged();
    void draftLlmApiKeyChanged();
    void modelDownloadEndpointChanged();
    void recentJobsChanged();

private:
    // The values as last published.
    struct Shown {
        bool isControllingDownload = false;
        bool hasLibrary = false;
        int enqueueableCount = 0;
        QString downloadMissingLabel;
        int missingRequiredCount = 0;
        QString llmProvider;
        QString providerFootnote;
        MlxPanelValues mlxPanel;
        OllamaPanelValues ollamaPanel;
        LlmProbeValues llmProbe;
        bool isProbingLlm = false;
        bool isUpdatingLlm = false;
        bool llmApiKeySet = false;
        QString draftLlmBaseUrl;
        QString draftLlmModel;
        QString modelDownloadEndpoint;
        QVariantList recentJobs;
    };

    void publish();
    QVariantList packRows() const;
    QVariantList downloadRows() const;
    MlxPanelValues mlxPanelValues() const;
    OllamaPanelValues ollamaPanelValues() const;
    LlmProbeValues llmProbeValues() const;
    QVariantList recentJobEntries() const;
    QCoro::Task<> persistRecommendedOllamaModelIfNeeded();
    QCoro::Task<> monitorDownloads();
    void applyDownloadState(const std::optional<recall_client::ModelDownloadProgress>& download);
    void startDownloadMonitor();
    void wipeDraftApiKey();
    // An assistant update the daemon refused: its text is the message and the controls come back.
    void endRefusedLlmUpdate(QString failure);

    SettingsViewState& state_;
    chrome::KeyedRowList downloads_;
    chrome::KeyedRowList packs_;
    Shown shown_;
    std::vector<recall_client::ModelJob> recentJobs_;
    std::optional<recall_client::LlmEndpointStatus> llmProbe_;
    QString draftLlmBaseUrl_;
    QString draftLlmModel_;
    QString draftLlmApiKey_;
    DownloadRateEstimator rate_;
    bool isControllingDownload_ = false;
    bool isProbingLlm_ = false;
    bool isUpdatingLlm_ = false;
    bool monitorRunning_ = false;
    // Bumped to stop the running monitor at its next step.
    int monitorGeneration_ = 0;
};

}  // namespace vantorel::settings
