#include "vantorel/settings/vantorel_settings_model.hpp"

#include <utility>

#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/client_call.hpp"

namespace vantorel::settings {

using shell::clientCall;
using Client = SettingsViewState::Client;

VantorelSettingsModel::VantorelSettingsModel(SettingsModelEnvironment environment, QObject* parent)
    : QObject(parent),
      state_(std::move(environment), this),
      general_(state_, this),
      models_(state_, this),
      advanced_(state_, this),
      diagnostics_(state_, this) {
    connect(&state_, &SettingsViewState::changed, this, &VantorelSettingsModel::publish);
    state_.measureStorage();
}

void VantorelSettingsModel::publish() {
    publishValue(*this, hasSettings_, state_.settings().has_value(), &VantorelSettingsModel::hasSettingsChanged);
    publishValue(*this, message_, state_.message(), &VantorelSettingsModel::messageChanged);
    publishValue(*this, isRefreshing_, state_.isRefreshing(), &VantorelSettingsModel::isRefreshingChanged);
}

QCoro::Task<> VantorelSettingsModel::refreshTask() {
    state_.setRefreshing(true);
    state_.publish();
    co_await advanced_.readCliState();
    co_await state_.measureStorage();
    const auto socket = state_.socketPath();
    // A change the pages make meanwhile is answered with settings newer than this read.
    const int writes = state_.settingsWrites();
    // Three requests side by side, each on its own connection.
    auto settingsCall = clientCall([](const std::string& at) { return Client(at).settings(); }, socket);
    auto libraryCall = clientCall([](const std::string& at) { return Client(at).modelLibrary(); }, socket);
    auto jobsCall = clientCall([](const std::string& at) { return Client(at).jobs(); }, socket);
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
        state_.takeMessage(failure);
        state_.setRefreshing(false);
        state_.publish();
        co_return;
    }
    if (state_.settingsWrites() == writes) state_.setSettings(std::move(*settings));
    state_.setLibrary(std::move(*library));
    state_.takeMessage({});
    models_.takeRefresh(std::move(*jobs));
    VantorelPreferences::setRecordAudio(state_.settings()->recordAudio, state_.environment().preferencesBus);
    state_.publish();
    co_await state_.measureStorage();
    co_await models_.probeAfterRefresh();
    state_.setRefreshing(false);
    state_.publish();
}

void VantorelSettingsModel::replayOnboarding() {
    models_.stopDownloadMonitor();
    Q_EMIT onboardingReplayRequested();
}

}  // namespace vantorel::settings
