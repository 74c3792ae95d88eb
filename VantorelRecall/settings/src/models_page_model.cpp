#include "vantorel/settings/models_page_model.hpp"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "vantorel/common/clock.hpp"
#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/settings/assistant_panels.hpp"
#include "vantorel/settings/download_queue.hpp"
#include "vantorel/settings/settings_labels.hpp"
#include "vantorel/settings/settings_menu_option.hpp"
#include "vantorel/settings/web_address.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"
#include "vantorel/shell/vantorel_log.hpp"

// A task started with a settings update or a lambda is named before it is awaited (co_await_operand.hpp).
namespace vantorel::settings {

using recall_client::ClientResult;
using recall_client::LlmEndpointStatus;
using recall_client::LlmProvider;
using recall_client::ModelLibrary;
using recall_client::SettingsUpdate;
using shell::q;
using Client = SettingsViewState::Client;

namespace {

constexpr auto kOllamaDefaultBaseUrl = "http://127.0.0.1:11434";

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// The models of an endpoint as the entries of a model menu.
QVariantList modelMenuOptions(const std::vector<recall_client::LlmRemoteModel>& models) {
    QVariantList options;
    for (const auto& model : models) {
        options.push_back(QVariant::fromValue(SettingsMenuOption{.id = q(model.id), .title = q(model.name)}));
    }
    return options;
}

double wallClockSeconds() {
    return static_cast<double>(common::now_ms()) / 1000.0;
}

}  // namespace

ModelsPageModel::ModelsPageModel(SettingsViewState& state, QObject* parent)
    : QObject(parent), state_(state), downloads_(this), packs_(this) {
    downloads_.setKeyRole(QStringLiteral("id"));
    packs_.setKeyRole(QStringLiteral("id"));
    connect(&state_, &SettingsViewState::changed, this, &ModelsPageModel::publish);
    publish();
}

ModelsPageModel::~ModelsPageModel() {
    wipeDraftApiKey();
    ++monitorGeneration_;
}

// ---- derived values ----

void ModelsPageModel::publish() {
    const auto& settings = state_.settings();
    const auto& library = state_.library();
    const auto runtimes = state_.environment().runtimes;
    downloads_.setRows(downloadRows());
    packs_.setRows(packRows());
    publishValue(*this, shown_.isControllingDownload, isControllingDownload_,
                 &ModelsPageModel::isControllingDownloadChanged);
    publishValue(*this, shown_.hasLibrary, library.has_value(), &ModelsPageModel::hasLibraryChanged);
    const auto enqueueable = static_cast<int>(enqueueablePackIds(library, runtimes).size());
    publishValue(*this, shown_.enqueueableCount, enqueueable, &ModelsPageModel::enqueueableCountChanged);
    const bool someUnavailable = library && std::ranges::any_of(library->packs, [&](const auto& pack) {
                                     return recall_client::unavailableInThisBuild(pack, runtimes).has_value();
                                 });
    publishValue(*this, shown_.downloadMissingLabel, q(settings::downloadMissingLabel(enqueueable, someUnavailable)),
                 &ModelsPageModel::downloadMissingLabelChanged);
    publishValue(*this, shown_.missingRequiredCount, settings::missingRequiredCount(library, runtimes),
                 &ModelsPageModel::missingRequiredCountChanged);
    publishValue(*this, shown_.llmProvider,
                 q(wire_name(settings ? settings->llm_provider : LlmProvider(LlmProvider::MlxLocal))),
                 &ModelsPageModel::llmProviderChanged);
    const auto footnote = settings::providerFootnote(settings ? std::optional(settings->llm_provider) : std::nullopt);
    publishValue(*this, shown_.providerFootnote, footnote ? q(*footnote) : QString(),
                 &ModelsPageModel::providerFootnoteChanged);
    publishValue(*this, shown_.mlxPanel, mlxPanelValues(), &ModelsPageModel::mlxPanelChanged);
    publishValue(*this, shown_.ollamaPanel, ollamaPanelValues(), &ModelsPageModel::ollamaPanelChanged);
    publishValue(*this, shown_.llmProbe, llmProbeValues(), &ModelsPageModel::llmProbeChanged);
    publishValue(*this, shown_.isProbingLlm, isProbingLlm_, &ModelsPageModel::isProbingLlmChanged);
    publishValue(*this, shown_.isUpdatingLlm, isUpdatingLlm_, &ModelsPageModel::isUpdatingLlmChanged);
    publishValue(*this, shown_.llmApiKeySet, settings && settings->llm_api_key_set,
                 &ModelsPageModel::llmApiKeySetChanged);
    publishValue(*this, shown_.draftLlmBaseUrl, draftLlmBaseUrl_, &ModelsPageModel::draftLlmBaseUrlChanged);
    publishValue(*this, shown_.draftLlmModel, draftLlmModel_, &ModelsPageModel::draftLlmModelChanged);
    publishValue(*this, shown_.modelDownloadEndpoint, settings ? q(settings->model_download_endpoint) : QString(),
                 &ModelsPageModel::modelDownloadEndpointChanged);
    publishValue(*this, shown_.recentJobs, recentJobEntries(), &ModelsPageModel::recentJobsChanged);
}

QVariantList ModelsPageModel::providerOptions() const {
    QVariantList options;
    for (const auto& choice : providerChoices()) {
        const auto provider = recall_client::fromRawValue<LlmProvider>(choice.id);
        const auto reason = provider ? recall_client::unavailableInThisBuild(*provider) : std::nullopt;
        options.push_back(QVariant::fromValue(SettingsMenuOption{
            .id = q(choice.id), .title = q(choice.title), .unavailableReason = reason ? q(*reason) : QString()}));
    }
    return options;
}

QVariantList ModelsPageModel::packRows() const {
    QVariantList out;
    const auto& library = state_.library();
    if (!library) return out;
    for (const auto& pack : library->packs) {
        if (isManagedMlxPack(pack.id)) continue;
        const bool queued = isQueued(*library, pack.id);
        auto actions = packActions(pack, queued);
        const auto unavailable = recall_client::unavailableInThisBuild(pack, state_.environment().runtimes);
        std::string subtitle = packSubtitle(pack);
        if (unavailable) {
            // Nothing to fetch for a pack that cannot run; what an earlier download left can go.
            actions.start = {};
            actions.remove = pack.bytes > 0;
            subtitle = capabilityLabel(pack.capability) + " \u00b7 " + *unavailable;
        }
        out.push_back(QVariant::fromValue(
            ModelPackListRow{.id = q(pack.id),
                             .name = q(pack.name),
                             .subtitle = q(subtitle),
                             .status = unavailable ? QStringLiteral("Unavailable") : q(packStatus(pack)),
                             .tone = unavailable ? SettingsTone::Neutral : packTone(pack),
                             .path = q(pack.path),
                             .present = pack.present,
                             .queued = queued,
                             .startAction = q(actions.start),
                             .canRemove = actions.remove}));
    }
    return out;
}

QVariantList ModelsPageModel::downloadRows() const {
    QVariantList out;
    const auto& library = state_.library();
    if (!library) return out;
    const auto rate = rate_.bytesPerSecond();
    for (const auto& item : settings::downloadQueue(*library, rate)) {
        out.push_back(QVariant::fromValue(ModelDownloadRow{.id = q(item.id),
                                                           .name = q(item.name),
                                                           .stageLabel = q(item.stageLabel()),
                                                           .isRunning = item.isRunning(),
                                                           .symbol = q(queueStageIcon(item.stage)),
                                                           .tone = stageTone(item.stage),
                                                           .detail = q(queueDetail(item, rate)),
                                                           .fraction = item.fraction().value_or(0.0),
                                                           .percent = static_cast<int>(item.percent().value_or(0)),
                                                           .failed = item.canRetry(),
                                                           .canRetry = item.canRetry(),
                                                           .canResume = item.canResume(),
                                                           .canPause = item.canPause(),
                                                           .cancelLabel = q(item.cancelLabel()),
                                                           .showsProgress = item.showsProgress(),
                                                           .showsPercent = item.showsPercent()}));
    }
    return out;
}

ModelsPageModel::AssistantPanel ModelsPageModel::assistantPanel() const {
    switch (
        recall_client::fromRawValue<LlmProvider>(shown_.llmProvider.toStdString()).value_or(LlmProvider::MlxLocal)) {
        case LlmProvider::Ollama:
            return AssistantPanel::Ollama;
        case LlmProvider::OpenAiCompatible:
            return AssistantPanel::OpenAiCompatible;
        case LlmProvider::MlxLocal:
            break;
    }
    return AssistantPanel::Mlx;
}

MlxPanelValues ModelsPageModel::mlxPanelValues() const {
    const auto& settings = state_.settings();
    const auto& library = state_.library();
    const auto id = std::string(selectedMlxPackId(settings ? settings->llm_model : std::string()));
    const recall_client::ModelPack* pack = nullptr;
    if (library) {
        const auto found = std::ranges::find(library->packs, id, &recall_client::ModelPack::id);
        if (found != library->packs.end()) pack = &*found;
    }
    if (!pack) return {.available = false, .packId = q(id)};
    const bool queued = isQueued(*library, id);
    const auto pill = mlxStatePill(pack->state);
    auto buttons = mlxPackButtons(*pack, queued);
    // Its runtime is not part of this build: a pack downloaded before may be shown and removed.
    if (recall_client::unavailableInThisBuild(*pack, state_.environment().runtimes)) buttons.start = {};
    return {.available = true,
            .packId = q(id),
            .name = q(pack->name),
            .path = q(pack->path),
            .stateLabel = q(pill.text),
            .stateTone = pill.tone,
            .busy = pack->state == recall_client::ModelPackState::Downloading ||
                    pack->state == recall_client::ModelPackState::Verifying,
            .error = q(pack->error.value_or("")),
            .queued = queued,
            .startAction = buttons.start == "Download" ? QStringLiteral("Download %1").arg(q(mlxDownloadLabel(id)))
                                                       : q(buttons.start),
            .canShowFiles = buttons.showFiles,
            .canOfferRemoval = buttons.remove,
            // A loaded model is in use: it cannot go until the worker lets it go.
            .canRemove = pack->state != recall_client::ModelPackState::InUse};
}

OllamaPanelValues ModelsPageModel::ollamaPanelValues() const {
    return {.statusText = q(ollamaStatusText(isProbingLlm_, llmProbe_)),
            .reachable = llmProbe_ && llmProbe_->reachable,
            .models = llmProbe_ ? modelMenuOptions(ollamaPickerModels(llmProbe_->models, draftLlmModel_.toStdString()))
                                : QVariantList(),
            .hasUnsavedChanges = ollamaHasUnsavedChanges(draftLlmBaseUrl_.toStdString(), draftLlmModel_.toStdString(),
                                                         state_.settings(), llmProbe_),
            .placeholder = llmProbe_ ? q(llmProbe_->default_base_url) : QString::fromLatin1(kOllamaDefaultBaseUrl)};
}

LlmProbeValues ModelsPageModel::llmProbeValues() const {
    if (!llmProbe_) return {};
    return {.probed = true,
            .reachable = llmProbe_->reachable,
            .models = modelMenuOptions(llmProbe_->models),
            .recommendedModel = q(llmProbe_->recommended_model.value_or("")),
            .error = q(llmProbe_->error.value_or("")),
            .defaultBaseUrl = q(llmProbe_->default_base_url)};
}

QVariantList ModelsPageModel::recentJobEntries() const {
    QVariantList out;
    for (const auto& job : recentJobs_) {
        out.push_back(QVariant::fromValue(RecentModelJob{.id = q(job.id),
                                                         .title = q(jobTitle(job)),
                                                         .stateLabel = q(jobStateLabel(job.state)),
                                                         .tone = jobStateTone(job.state),
                                                         .adapter = q(job.adapter),
                                                         .error = q(job.lastError.value_or(""))}));
    }
    return out;
}

QString ModelsPageModel::addressDraft(const QString& typed) const {
    return trimmedAddressDraft(typed);
}

// ---- the drafts ----

void ModelsPageModel::setDraftLlmBaseUrl(const QString& value) {
    draftLlmBaseUrl_ = value;
    state_.publish();
}

void ModelsPageModel::setDraftLlmModel(const QString& value) {
    draftLlmModel_ = value;
    state_.publish();
}

void ModelsPageModel::setDraftLlmApiKey(const QString& value) {
    wipeDraftApiKey();
    draftLlmApiKey_ = value;
    Q_EMIT draftLlmApiKeyChanged();
}

void ModelsPageModel::wipeDraftApiKey() {
    draftLlmApiKey_.fill(QChar(u'\0'));
    draftLlmApiKey_.clear();
}

// ---- refresh ----

void ModelsPageModel::takeRefresh(std::vector<recall_client::ModelJob> jobs) {
    applyDownloadState(state_.library()->download);
    const auto first = jobs.size() > 8 ? jobs.end() - 8 : jobs.begin();
    recentJobs_.assign(std::make_move_iterator(first), std::make_move_iterator(jobs.end()));
    draftLlmBaseUrl_ = q(state_.settings()->llm_base_url);
    draftLlmModel_ = q(state_.settings()->llm_model);
}

QCoro::Task<> ModelsPageModel::probeAfterRefresh() {
    co_await probeLlmTask();
    co_await persistRecommendedOllamaModelIfNeeded();
}

void ModelsPageModel::applyDownloadState(const std::optional<recall_client::ModelDownloadProgress>& download) {
    rate_.update(download, wallClockSeconds());
    if (!download) return;
    if (download->state == recall_client::ModelPackState::Failed && download->error && !download->error->empty()) {
        state_.takeMessage(q(*download->error));
    }
    if (download->queue_running()) startDownloadMonitor();
}

// ---- downloads ----

void ModelsPageModel::download(const QString& packId) {
    downloadTask(packId.isEmpty() ? std::nullopt : std::optional(packId.toStdString()));
}

QCoro::Task<> ModelsPageModel::downloadTask(std::optional<std::string> packId) {
    state_.setMessage({});
    const auto daemon = state_.client();
    const auto& runtimes = state_.environment().runtimes;
    std::vector<std::string> ids;
    if (packId) ids.push_back(*packId);
    const auto cannotRun = [&runtimes](const recall_client::ModelPack& pack) {
        return !pack.present && recall_client::unavailableInThisBuild(pack, runtimes);
    };
    // Asked for every missing pack, the daemon leaves out only those it finds it cannot run;
    // "Download Missing" names the packs this application offers.
    const auto& library = state_.library();
    if (!packId && library && std::ranges::any_of(library->packs, cannotRun)) {
        ids = enqueueablePackIds(library, runtimes);
        if (ids.empty()) {
            state_.setMessage(QStringLiteral("All model packs are ready."));
            co_return;
        }
    }
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded = co_await scope.call(
        [](Client& asked, const auto& packs) { return asked.startModelDownloads(packs); }, daemon, ids);
    if (!replyLoaded) co_return;
    const auto& reply = *replyLoaded;
    const auto what = packId.value_or("missing model");
    if (!reply) {
        state_.takeMessage(failureText(reply));
        shell::VantorelLog::error(state_.message().toStdString(), "download");
        state_.publish();
        co_return;
    }
    state_.setLibrary(*reply);
    applyDownloadState(state_.library()->download);
    if (state_.library()->download) {
        shell::VantorelLog::info("queued " + what + " download", "download");
        startDownloadMonitor();
    } else {
        state_.takeMessage(packId ? QStringLiteral("%1 is ready.").arg(q(packDisplayName(state_.library(), packId)))
                                  : QStringLiteral("All model packs are ready."));
    }
    state_.publish();
}

QCoro::Task<bool> ModelsPageModel::controlTask(std::function<ClientResult<ModelLibrary>(Client&)> operation) {
    if (isControllingDownload_) co_return false;
    isControllingDownload_ = true;
    state_.publish();
    const auto daemon = state_.client();
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded =
        co_await scope.call([](Client& asked, const auto& send) { return send(asked); }, daemon, operation);
    if (!replyLoaded) co_return false;
    const auto& reply = *replyLoaded;
    if (reply) {
        state_.setLibrary(*reply);
        applyDownloadState(state_.library()->download);
        state_.takeMessage({});
    } else {
        state_.takeMessage(failureText(reply));
    }
    isControllingDownload_ = false;
    state_.publish();
    co_return reply.has_value();
}

void ModelsPageModel::pauseModelDownloads() {
    controlTask([](Client& client) { return client.pauseModelDownloads(); });
}

void ModelsPageModel::cancelModelDownloads() {
    controlTask([](Client& client) { return client.cancelModelDownloads(); });
}

QCoro::Task<> ModelsPageModel::resumeModelDownloadsTask() {
    const shell::LoadScope scope(state_.calls(), this);
    auto controlling = controlTask([](Client& client) { return client.resumeModelDownloads(); });
    if (!co_await scope.wait(std::move(controlling))) co_return;
    const auto& library = state_.library();
    if (library && library->download && library->download->queue_running()) startDownloadMonitor();
}

QCoro::Task<> ModelsPageModel::cancelModelDownloadTask(QString packId) {
    const auto name = packDisplayName(state_.library(), packId.toStdString());
    auto controlling =
        controlTask([id = packId.toStdString()](Client& client) { return client.cancelModelDownload(id); });
    const bool cancelled = co_await std::move(controlling);
    if (!state_.library() || !state_.library()->download) stopDownloadMonitor();
    // Only a cancel the daemon accepted is reported: one that was never sent says nothing.
    if (cancelled) state_.setMessage(QStringLiteral("Cancelled the %1 download.").arg(q(name)));
}

QCoro::Task<> ModelsPageModel::removeTask(QString packId) {
    const auto id = packId.toStdString();
    if (state_.library() && isQueued(*state_.library(), id)) co_return;
    const auto daemon = state_.client();
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded =
        co_await scope.call([](Client& asked, const std::string& pack) { return asked.removeModel(pack); }, daemon, id);
    if (!replyLoaded) co_return;
    const auto& reply = *replyLoaded;
    if (!reply) {
        state_.setMessage(failureText(reply));
        co_return;
    }
    state_.setLibrary(*reply);
    state_.setMessage(QStringLiteral("Removed %1.").arg(q(packDisplayName(state_.library(), id))));
    co_await state_.measureStorage();
}

QCoro::Task<> ModelsPageModel::updateModelDownloadEndpointTask(QString endpoint) {
    const auto text = endpoint.toStdString();
    if (!text.empty() && !isWebAddress(text)) {
        state_.setMessage(q(kWebAddressRefusal));
        co_return;
    }
    const auto daemon = state_.client();
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded = co_await scope.call(
        [](Client& asked, const std::string& address) { return asked.updateModelDownloadEndpoint(address); }, daemon,
        text);
    if (!replyLoaded) co_return;
    const auto& reply = *replyLoaded;
    if (!reply) {
        state_.setMessage(failureText(reply));
        co_return;
    }
    state_.setSettings(*reply);
    const auto& used = state_.settings()->model_download_endpoint;
    state_.setMessage(
        QStringLiteral("Model downloads use %1.").arg(q(used.empty() ? std::string(defaultHubHost) : used)));
}

// ---- the monitor ----

void ModelsPageModel::startDownloadMonitor() {
    if (monitorRunning_) return;
    monitorRunning_ = true;
    monitorDownloads();
}

void ModelsPageModel::stopDownloadMonitor() {
    ++monitorGeneration_;
    monitorRunning_ = false;
}

QCoro::Task<> ModelsPageModel::monitorDownloads() {
    const shell::LoadScope scope(state_.calls(), this);
    const int generation = monitorGeneration_;
    const auto daemon = state_.client();
    const auto stopped = [&] { return !scope.isCurrent() || monitorGeneration_ != generation; };
    while (true) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(monitorIntervalMs);
        co_await timer;
        if (stopped()) co_return;
        const int writesBefore = state_.libraryWrites();
        auto replyLoaded = co_await scope.call([](Client& asked) { return asked.modelLibrary(); }, daemon);
        if (!replyLoaded) co_return;
        const auto& reply = *replyLoaded;
        if (stopped()) co_return;
        if (!reply) {
            monitorRunning_ = false;
            state_.setMessage(failureText(reply));
            co_return;
        }
        // A pause, resume or cancel answered while this poll was out knows more.
        if (state_.libraryWrites() != writesBefore) continue;
        const auto& library = state_.library();
        const bool wasRunning = library && library->download && library->download->queue_running();
        state_.setLibrary(*reply);
        applyDownloadState(state_.library()->download);
        state_.publish();
        if (wasRunning && !state_.library()->download) {
            state_.setMessage(QStringLiteral("Model downloads finished."));
            co_await state_.measureStorage();
            if (stopped()) co_return;
        }
        if (!state_.library()->download || !state_.library()->download->queue_running()) {
            monitorRunning_ = false;
            co_return;
        }
    }
}

// ---- the assistant connection ----

QCoro::Task<> ModelsPageModel::probeLlmTask() {
    const auto& settings = state_.settings();
    if (!settings || settings->llm_provider == LlmProvider::MlxLocal) {
        llmProbe_.reset();
        state_.publish();
        co_return;
    }
    isProbingLlm_ = true;
    state_.publish();
    const auto daemon = state_.client();
    const auto provider = settings->llm_provider;
    const auto baseUrl = draftLlmBaseUrl_.isEmpty() ? std::nullopt : std::optional(draftLlmBaseUrl_.toStdString());
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded = co_await scope.call(
        [](Client& asked, const auto& kind, const auto& address) { return asked.probeLlm(kind, address); }, daemon,
        provider, baseUrl);
    if (!replyLoaded) co_return;
    const auto& reply = *replyLoaded;
    if (reply) {
        llmProbe_ = *reply;
        if (draftLlmModel_.isEmpty() && reply->recommended_model) draftLlmModel_ = q(*reply->recommended_model);
    } else {
        llmProbe_ = LlmEndpointStatus{.reachable = false,
                                      .models = {},
                                      .recommended_model = std::nullopt,
                                      .error = reply.error().description(),
                                      .default_base_url = baseUrl.value_or(kOllamaDefaultBaseUrl)};
    }
    isProbingLlm_ = false;
    state_.publish();
}

QCoro::Task<> ModelsPageModel::persistRecommendedOllamaModelIfNeeded() {
    const auto& settings = state_.settings();
    if (!settings || settings->llm_provider != LlmProvider::Ollama) co_return;
    if (!trimmed(q(settings->llm_model)).empty()) co_return;
    auto chosen = trimmed(draftLlmModel_);
    if (chosen.empty() && llmProbe_) chosen = trimmed(q(llmProbe_->recommended_model.value_or("")));
    if (chosen.empty()) co_return;
    auto sending = state_.sendUpdate({.llmModel = chosen});
    const auto reply = co_await std::move(sending);
    if (reply) {
        draftLlmBaseUrl_ = q(reply->llm_base_url);
        draftLlmModel_ = q(reply->llm_model);
    } else {
        state_.takeMessage(failureText(reply));
    }
    state_.publish();
}

void ModelsPageModel::endRefusedLlmUpdate(QString failure) {
    state_.takeMessage(std::move(failure));
    isUpdatingLlm_ = false;
    state_.publish();
}

QCoro::Task<> ModelsPageModel::setLlmProviderTask(QString providerText) {
    const auto provider = recall_client::fromRawValue<LlmProvider>(providerText.toStdString());
    if (!provider || (state_.settings() && state_.settings()->llm_provider == *provider)) co_return;
    // A source this build cannot run is never saved: the one in use stays, and the user learns why.
    if (const auto reason = recall_client::unavailableInThisBuild(*provider)) {
        state_.setMessage(q(*reason));
        co_return;
    }
    isUpdatingLlm_ = true;
    state_.publish();
    auto sending = state_.sendUpdate({.llmProvider = *provider});
    const auto reply = co_await std::move(sending);
    if (!reply) {
        endRefusedLlmUpdate(failureText(reply));
        co_return;
    }
    draftLlmBaseUrl_ = q(reply->llm_base_url);
    draftLlmModel_ = q(reply->llm_model);
    switch (*provider) {
        case LlmProvider::MlxLocal:  // refused above
            break;
        case LlmProvider::Ollama:
            state_.takeMessage(QStringLiteral("Ask will use a local Ollama model."));
            break;
        case LlmProvider::OpenAiCompatible:
            state_.takeMessage(QStringLiteral("Ask will use the OpenAI-compatible endpoint you configure."));
            break;
    }
    state_.publish();
    co_await probeLlmTask();
    co_await persistRecommendedOllamaModelIfNeeded();
    isUpdatingLlm_ = false;
    state_.publish();
}

QCoro::Task<> ModelsPageModel::saveLlmConnectionTask() {
    const auto baseUrl = trimmed(draftLlmBaseUrl_);
    if (!baseUrl.empty() && !isWebAddress(baseUrl)) {
        state_.setMessage(q(kWebAddressRefusal));
        co_return;
    }
    isUpdatingLlm_ = true;
    state_.publish();
    SettingsUpdate update{.llmBaseUrl = baseUrl, .llmModel = trimmed(draftLlmModel_)};
    if (state_.settings()) update.llmProvider = state_.settings()->llm_provider;
    {
        auto key = draftLlmApiKey_.trimmed().toUtf8();
        if (!key.isEmpty()) update.llmApiKey = common::SecureString(std::string_view(key.constData(), key.size()));
        key.fill('\0');
    }
    auto sending = state_.sendUpdate(std::move(update));
    const auto reply = co_await std::move(sending);
    if (!reply) {
        endRefusedLlmUpdate(failureText(reply));
        co_return;
    }
    wipeDraftApiKey();
    Q_EMIT draftLlmApiKeyChanged();
    draftLlmBaseUrl_ = q(reply->llm_base_url);
    draftLlmModel_ = q(reply->llm_model);
    state_.takeMessage(QStringLiteral("Assistant connection saved."));
    state_.publish();
    co_await probeLlmTask();
    isUpdatingLlm_ = false;
    state_.publish();
}

}  // namespace vantorel::settings
