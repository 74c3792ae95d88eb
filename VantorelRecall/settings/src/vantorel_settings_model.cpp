#include "vantorel/settings/vantorel_settings_model.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/settings/assistant_panels.hpp"
#include "vantorel/settings/byte_count.hpp"
#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/settings/download_queue.hpp"
#include "vantorel/settings/privacy_catalog.hpp"
#include "vantorel/settings/settings_labels.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/settings/web_address.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/shell/qt_text.hpp"

// Every awaited task is named before the co_await: GCC 12 destroys a temporary of a co_await
// expression twice.
namespace vantorel::settings {

using recall_client::AppSettings;
using recall_client::ClientResult;
using recall_client::LlmEndpointStatus;
using recall_client::LlmProvider;
using recall_client::ModelLibrary;
using recall_client::SettingsUpdate;
using shell::clientCall;

namespace {

constexpr auto kUnlockedKey = "dev.vantorel.developer-options.unlocked";
constexpr auto kEnabledKey = "dev.vantorel.developer-options.enabled";
constexpr auto kOllamaDefaultBaseUrl = "http://127.0.0.1:11434";

using shell::q;

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

template <class T>
QString failureText(const ClientResult<T>& result) {
    return q(result.error().description());
}

struct CliState {
    std::string status;
    bool installed = false;
};

CliState readCliStateNow(const CliInstaller& cli) {
    return {.status = cli.statusSummary(), .installed = cli.isInstalled()};
}

double wallClockSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// How a language menu names an entry: the follow-system entry in the interface's language (its
// text goes through the translator), any other language by its own name.
QString languageMenuTitle(const recall_client::LanguageOption& option) {
    return option.isAuto() ? QCoreApplication::translate("VantorelSettings", "Follow system") : q(option.nativeName);
}

QVariantList languageEntries(const AppSettings& settings, const std::string& selected) {
    QVariantList out;
    for (const auto& option : settings.languagePickerOptions(selected)) {
        out.push_back(QVariantMap{{"id", q(option.code)}, {"title", languageMenuTitle(option)}});
    }
    return out;
}

}  // namespace

void SettingsModelEnvironment::useDesktopApplications(std::shared_ptr<const DesktopApplications> apps) {
    isInstalled = [apps](const std::string& id) { return apps->find(id) != nullptr; };
    applicationName = [apps](const QString& id) {
        const auto* app = apps->find(id.toStdString());
        return app ? q(app->name) : QString();
    };
    applicationIcon = [apps](const QString& id) {
        const auto* app = apps->find(id.toStdString());
        return app && !app->iconPath.empty() ? QUrl::fromLocalFile(q(app->iconPath)).toString() : QString();
    };
    applications = [apps] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& app : apps->all()) out.emplace_back(app.id, app.name);
        return out;
    };
}

VantorelSettingsModel::VantorelSettingsModel(SettingsModelEnvironment environment, QObject* parent)
    : VantorelSettingsModeling(parent), environment_(std::move(environment)) {
    auto stored = VantorelPreferences::settingsFile();
    developerOptionsUnlocked_ = stored.value(kUnlockedKey, false).toBool();
    developerOptionsEnabled_ = developerOptionsUnlocked_ && stored.value(kEnabledKey, false).toBool();
    readCliState();
    measureStorage();
}

VantorelSettingsModel::~VantorelSettingsModel() {
    wipeDraftApiKey();
    ++monitorGeneration_;
}

// ---- derived values ----

bool VantorelSettingsModel::recordAudio() const {
    return settings_ ? settings_->recordAudio : VantorelPreferences::recordAudio();
}

std::vector<std::string> VantorelSettingsModel::excludedBundleIdList() const {
    if (!settings_) return {};
    auto ids = VantorelPrivacyCatalog::installedBundleIds(settings_->protectedBundleIds, environment_.isInstalled);
    ids.insert(ids.end(), settings_->excludedBundleIds.begin(), settings_->excludedBundleIds.end());
    std::vector<std::string> unique;
    for (auto& id : ids) {
        if (std::ranges::find(unique, id) == unique.end()) unique.push_back(std::move(id));
    }
    std::ranges::stable_sort(unique, [this](const auto& a, const auto& b) {
        return appDisplayName(a).toStdU16String() < appDisplayName(b).toStdU16String();
    });
    return unique;
}

QString VantorelSettingsModel::appDisplayName(const std::string& bundleId) const {
    if (environment_.isInstalled(bundleId)) {
        const auto name = environment_.applicationName(q(bundleId));
        if (!name.isEmpty()) return name;
    }
    if (const auto name = VantorelPrivacyCatalog::protectedName(bundleId)) return q(*name);
    return q(bundleId);
}

QVariantList VantorelSettingsModel::excludedApps() const {
    QVariantList out;
    for (const auto& id : excludedBundleIdList()) {
        const bool isProtected =
            settings_ && std::ranges::find(settings_->protectedBundleIds, id) != settings_->protectedBundleIds.end();
        out.push_back(QVariantMap{{"bundleId", q(id)},
                                  {"name", appDisplayName(id)},
                                  {"icon", environment_.applicationIcon(q(id))},
                                  {"protected", isProtected}});
    }
    return out;
}

QVariantList VantorelSettingsModel::installedApps() const {
    QVariantList out;
    const auto excluded = excludedBundleIdList();
    for (const auto& [id, name] : environment_.applications()) {
        if (id == VantorelPrivacyCatalog::ownBundleId || std::ranges::find(excluded, id) != excluded.end()) continue;
        out.push_back(
            QVariantMap{{"bundleId", q(id)}, {"name", q(name)}, {"icon", environment_.applicationIcon(q(id))}});
    }
    return out;
}

QStringList VantorelSettingsModel::excludedDomains() const {
    QStringList out;
    if (settings_) {
        for (const auto& domain : settings_->excludedDomains) out.push_back(q(domain));
    }
    return out;
}

double VantorelSettingsModel::storageLimitBytes() const {
    return static_cast<double>(settings_ ? settings_->storageLimitBytes : AppSettings::defaultStorageLimitBytes);
}

QVariantList VantorelSettingsModel::storageLimitOptions() const {
    QVariantList out;
    const auto current = settings_ ? std::optional(settings_->storageLimitBytes) : std::nullopt;
    for (const auto bytes : settings::storageLimitOptions(current)) {
        out.push_back(QVariantMap{{"id", QString::number(bytes)}, {"title", q(formatByteCount(bytes))}});
    }
    return out;
}

QString VantorelSettingsModel::uiLanguage() const {
    return q(settings_ ? settings_->uiLanguage : std::string(AppSettings::defaultLanguage));
}

QString VantorelSettingsModel::summaryLanguage() const {
    return q(settings_ ? settings_->summaryLanguage : std::string(AppSettings::defaultLanguage));
}

QVariantList VantorelSettingsModel::uiLanguageOptions() const {
    return languageEntries(settings_.value_or(AppSettings{}), uiLanguage().toStdString());
}

QVariantList VantorelSettingsModel::summaryLanguageOptions() const {
    return languageEntries(settings_.value_or(AppSettings{}), summaryLanguage().toStdString());
}

QString VantorelSettingsModel::llmProvider() const {
    return q(std::string(recall_client::rawValue(settings_ ? settings_->llmProvider : LlmProvider::mlxLocal)));
}

QString VantorelSettingsModel::modelDownloadEndpoint() const {
    return settings_ ? q(settings_->modelDownloadEndpoint) : QString();
}

QString VantorelSettingsModel::captureCadenceTitle() const {
    const auto n = settings_ ? settings_->captureIntervalSeconds : 10;
    return QStringLiteral("One still every %1 second%2").arg(n).arg(n == 1 ? "" : "s");
}

QString VantorelSettingsModel::dataDirectoryPath() const {
    return settings_ ? q(settings_->dataDir) : q(environment_.defaultDataDirectory.string());
}

QString VantorelSettingsModel::modelDirectoryPath() const {
    return settings_ ? q(settings_->modelDir) : q(environment_.defaultModelDirectory.string());
}

QString VantorelSettingsModel::logFilePath() const {
    return q((environment_.logDirectory / "vantorel.log").string());
}

std::filesystem::path VantorelSettingsModel::runtimeDirectory() const {
    return environment_.defaultModelDirectory.parent_path() / "mlx-runtime";
}

QVariantMap VantorelSettingsModel::storage() const {
    QVariantList segments;
    std::uint64_t total = 0;
    const auto parts = storageSegments(storage_);
    for (const auto& segment : parts) total += segment.bytes;
    for (const auto& segment : parts) {
        segments.push_back(QVariantMap{{"id", q(segment.id)},
                                       {"title", q(segment.title)},
                                       {"bytes", static_cast<double>(segment.bytes)},
                                       {"bytesText", q(formatByteCount(segment.bytes))},
                                       {"share", total ? static_cast<double>(segment.bytes) / total : 0.0}});
    }
    return {{"freeText", q(formatByteCount(storage_.volumeFree))},
            {"totalText", q(formatByteCount(storage_.vantorelBytes()))},
            {"diskShareText", q(storage_.diskShareText())},
            {"segments", segments},
            {"segmentsText", q(storageAccessibilityText(parts))}};
}

QVariantList VantorelSettingsModel::packs() const {
    QVariantList out;
    if (!library_) return out;
    for (const auto& pack : library_->packs) {
        const bool queued = isQueued(*library_, pack.id);
        auto actions = packActions(pack, queued);
        const auto unavailable = recall_client::unavailableInThisBuild(pack, environment_.runtimes);
        std::string subtitle = packSubtitle(pack);
        if (unavailable) {
            // Nothing to fetch for a pack that cannot run; what an earlier download left can go.
            actions.start = {};
            actions.remove = pack.bytes > 0;
            subtitle = capabilityLabel(pack.capability) + " \u00b7 " + *unavailable;
        }
        out.push_back(
            QVariantMap{{"id", q(pack.id)},
                        {"name", q(pack.name)},
                        {"capability", q(pack.capability)},
                        {"subtitle", q(subtitle)},
                        {"status", unavailable ? QStringLiteral("Unavailable") : q(std::string(packStatus(pack)))},
                        {"tone", unavailable ? QStringLiteral("neutral") : q(std::string(packTone(pack)))},
                        {"path", q(pack.path)},
                        {"managedMlx", isManagedMlxPack(pack.id)},
                        {"state", q(std::string(recall_client::rawValue(pack.state)))},
                        {"present", pack.present},
                        {"bytes", static_cast<double>(pack.bytes)},
                        {"queued", queued},
                        {"startAction", q(std::string(actions.start))},
                        {"canRemove", actions.remove},
                        {"error", pack.error && !unavailable ? q(*pack.error) : QString()}});
    }
    return out;
}

QVariantList VantorelSettingsModel::downloadQueue() const {
    QVariantList out;
    if (!library_) return out;
    for (const auto& item : settings::downloadQueue(*library_, rate_.bytesPerSecond())) {
        out.push_back(QVariantMap{{"id", q(item.id)},
                                  {"name", q(item.name)},
                                  {"stage", q(std::string(rawValue(item.stage)))},
                                  {"stageLabel", q(std::string(item.stageLabel()))},
                                  {"isRunning", item.isRunning()},
                                  {"failed", item.canRetry()},
                                  {"canRetry", item.canRetry()},
                                  {"canResume", item.canResume()},
                                  {"canPause", item.canPause()},
                                  {"cancelLabel", q(std::string(item.cancelLabel()))},
                                  {"showsProgress", item.showsProgress()},
                                  {"showsPercent", item.showsPercent()},
                                  {"symbol", q(std::string(queueStageIcon(item.stage)))},
                                  {"tone", q(std::string(stageTone(item.stage)))},
                                  {"detail", q(queueDetail(item, rate_.bytesPerSecond()))},
                                  {"fraction", item.fraction().value_or(0.0)},
                                  {"percent", item.percent() ? QVariant(qint64(*item.percent())) : QVariant()},
                                  {"sizeText", q(item.sizeText().value_or(""))},
                                  {"etaText", q(item.etaText().value_or(""))},
                                  {"error", q(item.error.value_or(""))}});
    }
    return out;
}

int VantorelSettingsModel::enqueueableCount() const {
    return static_cast<int>(settings::enqueueablePackIds(library_, environment_.runtimes).size());
}

QString VantorelSettingsModel::providerFootnote() const {
    const auto footnote = settings::providerFootnote(settings_ ? std::optional(settings_->llmProvider) : std::nullopt);
    return footnote ? q(std::string(*footnote)) : QString();
}

QVariantMap VantorelSettingsModel::mlxPanel() const {
    const auto id = std::string(selectedMlxPackId(settings_ ? settings_->llmModel : std::string()));
    const recall_client::ModelPack* pack = nullptr;
    if (library_) {
        const auto found = std::ranges::find(library_->packs, id, &recall_client::ModelPack::id);
        if (found != library_->packs.end()) pack = &*found;
    }
    if (!pack) return {{"available", false}, {"packId", q(id)}};
    const bool queued = isQueued(*library_, id);
    const auto pill = mlxStatePill(pack->state);
    auto buttons = mlxPackButtons(*pack, queued);
    // Its runtime is not part of this build: a pack downloaded before may be shown and removed.
    if (recall_client::unavailableInThisBuild(*pack, environment_.runtimes)) buttons.start = {};
    return {{"available", true},
            {"packId", q(id)},
            {"name", q(pack->name)},
            {"path", q(pack->path)},
            {"stateLabel", q(std::string(pill.text))},
            {"stateTone", q(std::string(pill.tone))},
            {"busy", pack->state == recall_client::ModelPackState::downloading ||
                         pack->state == recall_client::ModelPackState::verifying},
            {"error", q(pack->error.value_or(""))},
            {"queued", queued},
            {"startAction", buttons.start == "Download"
                                ? QStringLiteral("Download %1").arg(q(std::string(mlxDownloadLabel(id))))
                                : q(std::string(buttons.start))},
            {"canShowFiles", buttons.showFiles},
            {"canOfferRemoval", buttons.remove},
            // A loaded model is in use: it cannot go until the worker lets it go.
            {"canRemove", pack->state != recall_client::ModelPackState::inUse}};
}

QVariantMap VantorelSettingsModel::ollamaPanel() const {
    QVariantList models;
    if (llmProbe_) {
        for (const auto& model : ollamaPickerModels(llmProbe_->models, draftLlmModel_.toStdString())) {
            models.push_back(QVariantMap{{"id", q(model.id)}, {"title", q(model.name)}});
        }
    }
    return {{"statusText", q(ollamaStatusText(isProbingLlm_, llmProbe_))},
            {"reachable", llmProbe_ && llmProbe_->reachable},
            {"models", models},
            {"hasUnsavedChanges", ollamaHasUnsavedChanges(draftLlmBaseUrl_.toStdString(), draftLlmModel_.toStdString(),
                                                          settings_, llmProbe_)},
            {"placeholder", llmProbe_ ? q(llmProbe_->defaultBaseUrl) : QString::fromLatin1(kOllamaDefaultBaseUrl)}};
}

int VantorelSettingsModel::missingRequiredCount() const {
    return settings::missingRequiredCount(library_, environment_.runtimes);
}

QVariantList VantorelSettingsModel::recentJobs() const {
    QVariantList out;
    for (const auto& job : recentJobs_) {
        out.push_back(QVariantMap{{"id", q(job.id)},
                                  {"title", q(jobTitle(job))},
                                  {"state", q(job.state)},
                                  {"stateLabel", q(jobStateLabel(job.state))},
                                  {"adapter", q(job.adapter)},
                                  {"error", q(job.lastError.value_or(""))}});
    }
    return out;
}

QVariantMap VantorelSettingsModel::llmProbe() const {
    if (!llmProbe_) return {};
    QVariantList models;
    for (const auto& model : llmProbe_->models)
        models.push_back(QVariantMap{{"id", q(model.id)}, {"name", q(model.name)}});
    return {{"reachable", llmProbe_->reachable},
            {"models", models},
            {"recommendedModel", q(llmProbe_->recommendedModel.value_or(""))},
            {"error", q(llmProbe_->error.value_or(""))},
            {"defaultBaseUrl", q(llmProbe_->defaultBaseUrl)}};
}

QString VantorelSettingsModel::languageLabel(const std::string& code) const {
    if (!settings_) return q(code);
    for (const auto& option : settings_->languageOptions) {
        if (option.code == code) return languageMenuTitle(option);
    }
    return q(code);
}

// ---- small setters ----

void VantorelSettingsModel::setMessage(QString text) {
    message_ = std::move(text);
    publish();
}

void VantorelSettingsModel::setDraftLlmBaseUrl(const QString& value) {
    draftLlmBaseUrl_ = value;
    publish();
}

void VantorelSettingsModel::setDraftLlmModel(const QString& value) {
    draftLlmModel_ = value;
    publish();
}

void VantorelSettingsModel::setDraftLlmApiKey(const QString& value) {
    wipeDraftApiKey();
    draftLlmApiKey_ = value;
    publish();
}

void VantorelSettingsModel::wipeDraftApiKey() {
    draftLlmApiKey_.fill(QChar(u'\0'));
    draftLlmApiKey_.clear();
}

// ---- refresh ----

QCoro::Task<> VantorelSettingsModel::measureStorage() {
    const std::filesystem::path data = dataDirectoryPath().toStdString();
    const std::filesystem::path models = modelDirectoryPath().toStdString();
    const auto runtime = runtimeDirectory();
    QPointer self(this);
    auto pending1 = clientCall([=] { return VantorelStorageSnapshot::measure(data, models, runtime); });
    auto snapshot = co_await std::move(pending1);
    if (!self) co_return;
    storage_ = snapshot;
    publish();
}

QCoro::Task<> VantorelSettingsModel::readCliState() {
    QPointer self(this);
    const int generation = ++cliGeneration_;
    auto pending = clientCall([cli = environment_.cli] { return readCliStateNow(cli); });
    const auto state = co_await std::move(pending);
    // A later read or an install has the newer word.
    if (!self || generation != cliGeneration_) co_return;
    cliStatus_ = q(state.status);
    cliInstalled_ = state.installed;
    publish();
}

QCoro::Task<> VantorelSettingsModel::refreshTask() {
    isRefreshing_ = true;
    publish();
    auto pendingCli = readCliState();
    co_await std::move(pendingCli);
    auto pending2 = measureStorage();
    co_await std::move(pending2);
    const auto socket = environment_.socketPath;
    // Three requests side by side, each on its own connection.
    auto settingsCall = clientCall([socket] { return Client(socket).settings(); });
    auto libraryCall = clientCall([socket] { return Client(socket).modelLibrary(); });
    auto jobsCall = clientCall([socket] { return Client(socket).jobs(); });
    auto settings = co_await std::move(settingsCall);
    auto library = co_await std::move(libraryCall);
    auto jobs = co_await std::move(jobsCall);
    QString failure;
    if (!settings)
        failure = failureText(settings);
    else if (!library)
        failure = failureText(library);
    else if (!jobs)
        failure = failureText(jobs);
    if (!failure.isEmpty()) {
        message_ = failure;
        isRefreshing_ = false;
        publish();
        co_return;
    }
    settings_ = std::move(*settings);
    setLibrary(std::move(*library));
    message_.clear();
    applyDownloadState(library_->download);
    const auto first = jobs->size() > 8 ? jobs->end() - 8 : jobs->begin();
    recentJobs_.assign(first, jobs->end());
    draftLlmBaseUrl_ = q(settings_->llmBaseUrl);
    draftLlmModel_ = q(settings_->llmModel);
    VantorelPreferences::setRecordAudio(settings_->recordAudio);
    publish();
    auto pending3 = measureStorage();
    co_await std::move(pending3);
    auto pending4 = probeLlmTask();
    co_await std::move(pending4);
    auto pending5 = persistRecommendedOllamaModelIfNeeded();
    co_await std::move(pending5);
    isRefreshing_ = false;
    publish();
}

void VantorelSettingsModel::applyDownloadState(const std::optional<recall_client::ModelDownloadProgress>& download) {
    rate_.update(download, wallClockSeconds());
    if (!download) return;
    if (download->state == recall_client::ModelPackState::failed && download->error && !download->error->empty()) {
        message_ = q(*download->error);
    }
    if (download->queueRunning()) startDownloadMonitor();
}

// ---- the settings change pattern ----

QCoro::Task<VantorelSettingsModel::SettingsReply> VantorelSettingsModel::sendUpdate(SettingsUpdate update) {
    const auto socket = environment_.socketPath;
    auto shared = std::make_shared<SettingsUpdate>(std::move(update));
    auto pending6 = clientCall([socket, shared] { return Client(socket).updateSettings(std::move(*shared)); });
    auto reply = co_await std::move(pending6);
    if (reply) settings_ = *reply;
    co_return reply;
}

QCoro::Task<> VantorelSettingsModel::setRecordAudioTask(bool on) {
    if (recordAudio() == on) co_return;
    isUpdatingAudio_ = true;
    VantorelPreferences::setRecordAudio(on);
    publish();
    auto pending7 = sendUpdate({.recordAudio = on});
    const auto reply = co_await std::move(pending7);
    if (reply) {
        message_ = on ? QStringLiteral("Audio recording is on.")
                      : QStringLiteral("Audio recording is off. Existing recordings stay in your vault.");
    } else {
        VantorelPreferences::setRecordAudio(!on);
        message_ = failureText(reply);
    }
    isUpdatingAudio_ = false;
    publish();
}

void VantorelSettingsModel::setStorageLimitBytes(double bytes) {
    if (!(bytes >= 0) || bytes > 1.8e19) return;
    setStorageLimitBytesTask(static_cast<std::uint64_t>(bytes));
}

QCoro::Task<> VantorelSettingsModel::setStorageLimitBytesTask(std::uint64_t bytes) {
    if (settings_ && settings_->storageLimitBytes == bytes) co_return;
    isUpdatingStorageLimit_ = true;
    publish();
    auto pending8 = sendUpdate({.storageLimitBytes = bytes});
    const auto reply = co_await std::move(pending8);
    if (reply) {
        auto pending9 = measureStorage();
        co_await std::move(pending9);
        message_ = QStringLiteral("Memory limit set to %1.").arg(q(formatByteCount(bytes)));
    } else {
        message_ = failureText(reply);
    }
    isUpdatingStorageLimit_ = false;
    publish();
}

void VantorelSettingsModel::setUiLanguage(const QString& code) {
    if (settings_ && q(settings_->uiLanguage) == code) return;
    persistLanguageTask(code.toStdString(), std::nullopt);
}

void VantorelSettingsModel::setSummaryLanguage(const QString& code) {
    if (settings_ && q(settings_->summaryLanguage) == code) return;
    persistLanguageTask(std::nullopt, code.toStdString());
}

QCoro::Task<> VantorelSettingsModel::persistLanguageTask(std::optional<std::string> ui,
                                                         std::optional<std::string> summary) {
    isUpdatingLanguage_ = true;
    publish();
    auto pending10 = sendUpdate({.uiLanguage = ui, .summaryLanguage = summary});
    const auto reply = co_await std::move(pending10);
    if (!reply)
        message_ = failureText(reply);
    else if (ui)
        message_ = QStringLiteral("Interface language set to %1.").arg(languageLabel(*ui));
    else if (summary)
        message_ = QStringLiteral("Summary language set to %1.").arg(languageLabel(*summary));
    isUpdatingLanguage_ = false;
    publish();
}

QCoro::Task<> VantorelSettingsModel::clearHistoryTask(QString scope) {
    const auto parsed = recall_client::fromRawValue<recall_client::HistoryScope>(scope.toStdString());
    if (!parsed) co_return;
    isClearingHistory_ = true;
    publish();
    const auto socket = environment_.socketPath;
    auto pending11 = clientCall([socket, s = *parsed] { return Client(socket).clearHistory(s); });
    const auto reply = co_await std::move(pending11);
    if (reply) {
        message_ = QStringLiteral("Deleted %1 moment%2.").arg(reply->deleted).arg(reply->deleted == 1 ? "" : "s");
    } else {
        message_ = failureText(reply);
    }
    isClearingHistory_ = false;
    publish();
}

// ---- exclusions ----

QCoro::Task<> VantorelSettingsModel::saveExclusions(std::vector<std::string> bundleIds, QString success) {
    isUpdatingExclusions_ = true;
    publish();
    auto pending12 = sendUpdate({.excludedBundleIds = std::move(bundleIds)});
    const auto reply = co_await std::move(pending12);
    message_ = reply ? success : failureText(reply);
    isUpdatingExclusions_ = false;
    publish();
}

QCoro::Task<> VantorelSettingsModel::saveDomainExclusions(std::vector<std::string> domains, QString success) {
    isUpdatingExclusions_ = true;
    publish();
    auto pending13 = sendUpdate({.excludedDomains = std::move(domains)});
    const auto reply = co_await std::move(pending13);
    message_ = reply ? success : failureText(reply);
    isUpdatingExclusions_ = false;
    publish();
}

// Without settings there is no stored list to build on: a list made from nothing would erase
// the daemon's, so the change waits for a refresh.
QCoro::Task<> VantorelSettingsModel::excludeBundleTask(QString bundleId) {
    const auto id = bundleId.toStdString();
    if (!settings_) {
        if (!id.empty()) setMessage(QStringLiteral("Settings are not loaded yet. Refresh and try again."));
        co_return;
    }
    auto list = excludedBundleIdList();
    if (id.empty() || std::ranges::find(list, id) != list.end()) co_return;
    if (id == VantorelPrivacyCatalog::ownBundleId) {
        setMessage(QStringLiteral("Vantorel does not record its own window."));
        co_return;
    }
    list.push_back(id);
    auto pending14 = saveExclusions(std::move(list), QStringLiteral("Excluded %1.").arg(bundleId));
    co_await std::move(pending14);
}

QCoro::Task<> VantorelSettingsModel::includeBundleTask(QString bundleId) {
    const auto id = bundleId.toStdString();
    if (!settings_) co_return;
    if (std::ranges::find(settings_->protectedBundleIds, id) != settings_->protectedBundleIds.end()) {
        setMessage(QStringLiteral("Password managers and system credential apps are always excluded."));
        co_return;
    }
    auto list = excludedBundleIdList();
    std::erase(list, id);
    auto pending15 = saveExclusions(std::move(list), QStringLiteral("Included %1 again.").arg(bundleId));
    co_await std::move(pending15);
}

QCoro::Task<> VantorelSettingsModel::excludeDomainTask(QString domain) {
    const auto clean = trimmed(domain);
    if (clean.empty()) co_return;
    if (!settings_) {
        setMessage(QStringLiteral("Settings are not loaded yet. Refresh and try again."));
        co_return;
    }
    std::vector<std::string> list{clean};
    list.insert(list.end(), settings_->excludedDomains.begin(), settings_->excludedDomains.end());
    auto pending16 = saveDomainExclusions(std::move(list), QStringLiteral("Excluded %1.").arg(q(clean)));
    co_await std::move(pending16);
}

QCoro::Task<> VantorelSettingsModel::includeDomainTask(QString domain) {
    if (!settings_) co_return;
    auto list = settings_->excludedDomains;
    std::erase(list, domain.toStdString());
    auto pending17 = saveDomainExclusions(std::move(list), QStringLiteral("Including %1 again.").arg(domain));
    co_await std::move(pending17);
}

// ---- downloads ----

void VantorelSettingsModel::download(const QString& packId) {
    downloadTask(packId.isEmpty() ? std::nullopt : std::optional(packId.toStdString()));
}

QCoro::Task<> VantorelSettingsModel::downloadTask(std::optional<std::string> packId) {
    setMessage({});
    const auto socket = environment_.socketPath;
    std::vector<std::string> ids;
    if (packId) ids.push_back(*packId);
    const auto cannotRun = [this](const recall_client::ModelPack& pack) {
        return !pack.present && recall_client::unavailableInThisBuild(pack, environment_.runtimes);
    };
    // Asked for every missing pack, the daemon leaves out only those it finds it cannot run;
    // "Download Missing" names the packs this application offers.
    if (!packId && library_ && std::ranges::any_of(library_->packs, cannotRun)) {
        ids = enqueueablePackIds(library_, environment_.runtimes);
        if (ids.empty()) {
            message_ = QStringLiteral("All model packs are ready.");
            publish();
            co_return;
        }
    }
    auto pending18 = clientCall([socket, ids] { return Client(socket).startModelDownloads(ids); });
    const auto reply = co_await std::move(pending18);
    const auto what = packId.value_or("missing model");
    if (!reply) {
        message_ = failureText(reply);
        shell::VantorelLog::error(message_.toStdString(), "download");
        publish();
        co_return;
    }
    setLibrary(*reply);
    applyDownloadState(library_->download);
    if (library_->download) {
        shell::VantorelLog::info("queued " + what + " download", "download");
        startDownloadMonitor();
    } else {
        message_ = packId ? QStringLiteral("%1 is ready.").arg(q(packDisplayName(library_, packId)))
                          : QStringLiteral("All model packs are ready.");
    }
    publish();
}

QCoro::Task<bool> VantorelSettingsModel::controlTask(std::function<ClientResult<ModelLibrary>(Client&)> operation) {
    if (isControllingDownload_) co_return false;
    isControllingDownload_ = true;
    publish();
    const auto socket = environment_.socketPath;
    auto pending19 = clientCall([socket, operation] {
        Client client(socket);
        return operation(client);
    });
    const auto reply = co_await std::move(pending19);
    if (reply) {
        setLibrary(*reply);
        applyDownloadState(library_->download);
        message_.clear();
    } else {
        message_ = failureText(reply);
    }
    isControllingDownload_ = false;
    publish();
    co_return reply.has_value();
}

void VantorelSettingsModel::pauseModelDownloads() {
    controlTask([](Client& client) { return client.pauseModelDownloads(); });
}

void VantorelSettingsModel::cancelModelDownloads() {
    controlTask([](Client& client) { return client.cancelModelDownloads(); });
}

QCoro::Task<> VantorelSettingsModel::resumeModelDownloadsTask() {
    auto pending20 = controlTask([](Client& client) { return client.resumeModelDownloads(); });
    co_await std::move(pending20);
    if (library_ && library_->download && library_->download->queueRunning()) startDownloadMonitor();
}

QCoro::Task<> VantorelSettingsModel::cancelModelDownloadTask(QString packId) {
    const auto name = packDisplayName(library_, packId.toStdString());
    auto pending21 =
        controlTask([id = packId.toStdString()](Client& client) { return client.cancelModelDownload(id); });
    const bool cancelled = co_await std::move(pending21);
    if (!library_ || !library_->download) stopDownloadMonitor();
    // Only a cancel the daemon accepted is reported: one that was never sent says nothing.
    if (cancelled) setMessage(QStringLiteral("Cancelled the %1 download.").arg(q(name)));
}

QCoro::Task<> VantorelSettingsModel::removeTask(QString packId) {
    const auto id = packId.toStdString();
    if (library_ && isQueued(*library_, id)) co_return;
    const auto socket = environment_.socketPath;
    auto pending22 = clientCall([socket, id] { return Client(socket).removeModel(id); });
    const auto reply = co_await std::move(pending22);
    if (!reply) {
        setMessage(failureText(reply));
        co_return;
    }
    setLibrary(*reply);
    message_ = QStringLiteral("Removed %1.").arg(q(packDisplayName(library_, id)));
    publish();
    auto pending23 = measureStorage();
    co_await std::move(pending23);
}

QCoro::Task<> VantorelSettingsModel::updateModelDownloadEndpointTask(QString endpoint) {
    const auto text = endpoint.toStdString();
    if (!text.empty() && !isWebAddress(text)) {
        setMessage(q(std::string(kWebAddressRefusal)));
        co_return;
    }
    const auto socket = environment_.socketPath;
    auto pending24 = clientCall([socket, text] { return Client(socket).updateModelDownloadEndpoint(text); });
    const auto reply = co_await std::move(pending24);
    if (!reply) {
        setMessage(failureText(reply));
        co_return;
    }
    settings_ = *reply;
    const auto& used = settings_->modelDownloadEndpoint;
    setMessage(QStringLiteral("Model downloads use %1.").arg(q(used.empty() ? std::string(defaultHubHost) : used)));
}

// ---- the monitor ----

void VantorelSettingsModel::setLibrary(recall_client::ModelLibrary library) {
    library_ = std::move(library);
    ++libraryWrites_;
}

void VantorelSettingsModel::startDownloadMonitor() {
    if (monitorRunning_) return;
    monitorRunning_ = true;
    monitorDownloads();
}

void VantorelSettingsModel::stopDownloadMonitor() {
    ++monitorGeneration_;
    monitorRunning_ = false;
}

QCoro::Task<> VantorelSettingsModel::monitorDownloads() {
    QPointer self(this);
    const int generation = monitorGeneration_;
    const auto socket = environment_.socketPath;
    const auto stopped = [&] { return !self || monitorGeneration_ != generation; };
    while (true) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(monitorIntervalMs);
        co_await timer;
        if (stopped()) co_return;
        const int writesBefore = libraryWrites_;
        auto pending25 = clientCall([socket] { return Client(socket).modelLibrary(); });
        const auto reply = co_await std::move(pending25);
        if (stopped()) co_return;
        if (!reply) {
            monitorRunning_ = false;
            setMessage(failureText(reply));
            co_return;
        }
        // A pause, resume or cancel answered while this poll was out knows more.
        if (libraryWrites_ != writesBefore) continue;
        const bool wasRunning = library_ && library_->download && library_->download->queueRunning();
        setLibrary(*reply);
        applyDownloadState(library_->download);
        publish();
        if (wasRunning && !library_->download) {
            setMessage(QStringLiteral("Model downloads finished."));
            auto pending26 = measureStorage();
            co_await std::move(pending26);
            if (stopped()) co_return;
        }
        if (!library_->download || !library_->download->queueRunning()) {
            monitorRunning_ = false;
            co_return;
        }
    }
}

// ---- the assistant connection ----

QCoro::Task<> VantorelSettingsModel::probeLlmTask() {
    if (!settings_ || settings_->llmProvider == LlmProvider::mlxLocal) {
        llmProbe_.reset();
        publish();
        co_return;
    }
    isProbingLlm_ = true;
    publish();
    const auto socket = environment_.socketPath;
    const auto provider = settings_->llmProvider;
    const auto baseUrl = draftLlmBaseUrl_.isEmpty() ? std::nullopt : std::optional(draftLlmBaseUrl_.toStdString());
    auto pending27 = clientCall([=] { return Client(socket).probeLlm(provider, baseUrl); });
    const auto reply = co_await std::move(pending27);
    if (reply) {
        llmProbe_ = *reply;
        if (draftLlmModel_.isEmpty() && reply->recommendedModel) draftLlmModel_ = q(*reply->recommendedModel);
    } else {
        llmProbe_ = LlmEndpointStatus{.reachable = false,
                                      .models = {},
                                      .recommendedModel = std::nullopt,
                                      .error = reply.error().description(),
                                      .defaultBaseUrl = baseUrl.value_or(kOllamaDefaultBaseUrl)};
    }
    isProbingLlm_ = false;
    publish();
}

QCoro::Task<> VantorelSettingsModel::persistRecommendedOllamaModelIfNeeded() {
    if (!settings_ || settings_->llmProvider != LlmProvider::ollama) co_return;
    if (!trimmed(q(settings_->llmModel)).empty()) co_return;
    auto chosen = trimmed(draftLlmModel_);
    if (chosen.empty() && llmProbe_) chosen = trimmed(q(llmProbe_->recommendedModel.value_or("")));
    if (chosen.empty()) co_return;
    auto pending28 = sendUpdate({.llmModel = chosen});
    const auto reply = co_await std::move(pending28);
    if (reply) {
        draftLlmBaseUrl_ = q(reply->llmBaseUrl);
        draftLlmModel_ = q(reply->llmModel);
    } else {
        message_ = failureText(reply);
    }
    publish();
}

QCoro::Task<> VantorelSettingsModel::setLlmProviderTask(QString providerText) {
    const auto provider = recall_client::fromRawValue<LlmProvider>(providerText.toStdString());
    if (!provider || (settings_ && settings_->llmProvider == *provider)) co_return;
    isUpdatingLlm_ = true;
    publish();
    auto pending29 = sendUpdate({.llmProvider = *provider});
    const auto reply = co_await std::move(pending29);
    if (!reply) {
        message_ = failureText(reply);
        isUpdatingLlm_ = false;
        publish();
        co_return;
    }
    draftLlmBaseUrl_ = q(reply->llmBaseUrl);
    draftLlmModel_ = q(reply->llmModel);
    switch (*provider) {
        case LlmProvider::mlxLocal:
            message_ = QStringLiteral("Ask will use the selected Qwen3.5 MLX model through Vantorel's signed worker.");
            break;
        case LlmProvider::ollama:
            message_ = QStringLiteral("Ask will use a local Ollama model.");
            break;
        case LlmProvider::openaiCompatible:
            message_ = QStringLiteral("Ask will use the OpenAI-compatible endpoint you configure.");
            break;
    }
    publish();
    auto pending30 = probeLlmTask();
    co_await std::move(pending30);
    auto pending31 = persistRecommendedOllamaModelIfNeeded();
    co_await std::move(pending31);
    isUpdatingLlm_ = false;
    publish();
}

QCoro::Task<> VantorelSettingsModel::saveLlmConnectionTask() {
    const auto baseUrl = trimmed(draftLlmBaseUrl_);
    if (!baseUrl.empty() && !isWebAddress(baseUrl)) {
        setMessage(q(std::string(kWebAddressRefusal)));
        co_return;
    }
    isUpdatingLlm_ = true;
    publish();
    SettingsUpdate update{.llmBaseUrl = baseUrl, .llmModel = trimmed(draftLlmModel_)};
    if (settings_) update.llmProvider = settings_->llmProvider;
    {
        auto key = draftLlmApiKey_.trimmed().toUtf8();
        if (!key.isEmpty()) update.llmApiKey = common::SecureString(std::string_view(key.constData(), key.size()));
        key.fill('\0');
    }
    auto pending32 = sendUpdate(std::move(update));
    const auto reply = co_await std::move(pending32);
    if (!reply) {
        message_ = failureText(reply);
        isUpdatingLlm_ = false;
        publish();
        co_return;
    }
    wipeDraftApiKey();
    draftLlmBaseUrl_ = q(reply->llmBaseUrl);
    draftLlmModel_ = q(reply->llmModel);
    message_ = QStringLiteral("Assistant connection saved.");
    publish();
    auto pending33 = probeLlmTask();
    co_await std::move(pending33);
    isUpdatingLlm_ = false;
    publish();
}

// ---- small actions ----

QCoro::Task<> VantorelSettingsModel::installCliTask() {
    if (isInstallingCli_) co_return;
    isInstallingCli_ = true;
    publish();
    QPointer self(this);
    struct Outcome {
        std::expected<std::filesystem::path, std::string> installed;
        bool onPath = false;
        CliState state;
    };
    // The copy is file work of some megabytes: it runs on the pool, not on the GUI thread.
    auto pending = clientCall([cli = environment_.cli] {
        Outcome outcome{.installed = cli.install(), .onPath = false, .state = {}};
        outcome.onPath = outcome.installed.has_value() && cli.isOnPath();
        outcome.state = readCliStateNow(cli);
        return outcome;
    });
    ++cliGeneration_;
    const auto outcome = co_await std::move(pending);
    if (!self) co_return;
    if (outcome.installed) {
        message_ = QStringLiteral("Installed vantorel at %1.").arg(q(outcome.installed->string()));
        if (!outcome.onPath) message_ += QStringLiteral(" Add ~/.local/bin to your PATH.");
    } else {
        message_ = q(outcome.installed.error());
    }
    isInstallingCli_ = false;
    cliStatus_ = q(outcome.state.status);
    cliInstalled_ = outcome.state.installed;
    publish();
}

void VantorelSettingsModel::reveal(const QString& path) {
    const QFileInfo info(path);
    const auto folder = info.isDir() || path.endsWith(u'/') ? path : info.path();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void VantorelSettingsModel::revealLogs() {
    reveal(q(environment_.logDirectory.string()) + u'/');
}

void VantorelSettingsModel::copyDiagnostics() {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(q(shell::VantorelLog::diagnosticsReport()));
    }
    shell::VantorelLog::info("diagnostics report copied", "app");
}

void VantorelSettingsModel::unlockDeveloperOptions() {
    if (developerOptionsUnlocked_) return;
    developerOptionsUnlocked_ = true;
    VantorelPreferences::settingsFile().setValue(kUnlockedKey, true);
    setMessage(QStringLiteral("Developer options unlocked."));
}

void VantorelSettingsModel::setDeveloperOptionsEnabled(bool on) {
    if (!developerOptionsUnlocked_) return;
    developerOptionsEnabled_ = on;
    VantorelPreferences::settingsFile().setValue(kEnabledKey, on);
    publish();
}

QString VantorelSettingsModeling::addressDraft(const QString& typed) const {
    return trimmedAddressDraft(typed);
}

void VantorelSettingsModel::replayOnboarding() {
    stopDownloadMonitor();
    Q_EMIT onboardingReplayRequested();
}

}  // namespace vantorel::settings
