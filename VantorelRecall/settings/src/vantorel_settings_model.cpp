#include "vantorel/settings/vantorel_settings_model.hpp"

#include <utility>

#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::settings {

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
    const auto daemon = state_.client();
    // A change the pages make meanwhile is answered with settings newer than this read.
    const int writes = state_.settingsWrites();
    // Three requests side by side, each on its own connection.
    const shell::LoadScope scope(state_.calls(), this);
    auto settingsCall = scope.call([](Client& asked) { return asked.settings(); }, daemon);
    auto libraryCall = scope.call([](Client& asked) { return asked.modelLibrary(); }, daemon);
    auto jobsCall = scope.call([](Client& asked) { return asked.jobs(); }, daemon);
    auto settingsLoaded = co_await std::move(settingsCall);
    auto libraryLoaded = co_await std::move(libraryCall);
    auto jobsLoaded = co_await std::move(jobsCall);
    if (!settingsLoaded || !libraryLoaded || !jobsLoaded) co_return;
    auto& settings = *settingsLoaded;
    auto& library = *libraryLoaded;
    auto& jobs = *jobsLoaded;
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
    VantorelPreferences::setRecordAudio(state_.environment().preferences, state_.settings()->record_audio,
                                        state_.environment().preferencesBus);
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
