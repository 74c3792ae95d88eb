#include "vantorel/settings/advanced_page_model.hpp"

#include <expected>
#include <filesystem>
#include <string>

#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::settings {

using shell::q;

namespace {

constexpr auto kUnlockedKey = "dev.vantorel.developer-options.unlocked";
constexpr auto kEnabledKey = "dev.vantorel.developer-options.enabled";

struct CliState {
    std::string status;
    bool installed = false;
};

CliState readCliStateNow(const CliInstaller& cli) {
    return {.status = cli.statusSummary(), .installed = cli.isInstalled()};
}

}  // namespace

AdvancedPageModel::AdvancedPageModel(SettingsViewState& state, QObject* parent) : QObject(parent), state_(state) {
    const auto& stored = state_.environment().preferences;
    developerOptionsUnlocked_ = stored.value(kUnlockedKey, false).toBool();
    developerOptionsEnabled_ = developerOptionsUnlocked_ && stored.value(kEnabledKey, false).toBool();
    connect(&state_, &SettingsViewState::changed, this, &AdvancedPageModel::publish);
    publish();
    readCliState();
}

void AdvancedPageModel::publish() {
    const auto& settings = state_.settings();
    const auto n = settings ? settings->capture_interval_seconds : 10;
    publishValue(*this, shown_.captureCadenceTitle,
                 QStringLiteral("One still every %1 second%2").arg(n).arg(n == 1 ? "" : "s"),
                 &AdvancedPageModel::captureCadenceTitleChanged);
    publishValue(*this, shown_.dataDirectoryPath, state_.dataDirectoryPath(),
                 &AdvancedPageModel::dataDirectoryPathChanged);
    publishValue(*this, shown_.modelDirectoryPath, state_.modelDirectoryPath(),
                 &AdvancedPageModel::modelDirectoryPathChanged);
}

void AdvancedPageModel::setCliState(const QString& status, bool installed) {
    if (cliStatus_ != status) {
        cliStatus_ = status;
        Q_EMIT cliStatusChanged();
    }
    if (cliInstalled_ != installed) {
        cliInstalled_ = installed;
        Q_EMIT cliInstalledChanged();
    }
}

QCoro::Task<> AdvancedPageModel::readCliState() {
    const int generation = ++cliGeneration_;
    const shell::LoadScope scope(state_.calls(), this);
    const auto state =
        co_await scope.call([](const auto& cli) { return readCliStateNow(cli); }, state_.environment().cli);
    // A later read or an install has the newer word.
    if (!state || generation != cliGeneration_) co_return;
    setCliState(q(state->status), state->installed);
}

QCoro::Task<> AdvancedPageModel::installCliTask() {
    if (isInstallingCli_) co_return;
    isInstallingCli_ = true;
    Q_EMIT isInstallingCliChanged();
    struct Outcome {
        std::expected<std::filesystem::path, std::string> installed;
        bool onPath = false;
        CliState state;
    };
    // The copy is file work of some megabytes: it runs on the pool, not on the GUI thread.
    const shell::LoadScope scope(state_.calls(), this);
    auto installing = scope.call(
        [](const auto& cli) {
            Outcome made{.installed = cli.install(), .onPath = false, .state = {}};
            made.onPath = made.installed.has_value() && cli.isOnPath();
            made.state = readCliStateNow(cli);
            return made;
        },
        state_.environment().cli);
    ++cliGeneration_;
    const auto finished = co_await std::move(installing);
    if (!finished) co_return;
    const auto& outcome = *finished;
    QString message;
    if (outcome.installed) {
        message = QStringLiteral("Installed vantorel at %1.").arg(q(outcome.installed->string()));
        if (!outcome.onPath) message += QStringLiteral(" Add ~/.local/bin to your PATH.");
    } else {
        message = q(outcome.installed.error());
    }
    isInstallingCli_ = false;
    setCliState(q(outcome.state.status), outcome.state.installed);
    Q_EMIT isInstallingCliChanged();
    state_.setMessage(std::move(message));
}

void AdvancedPageModel::unlockDeveloperOptions() {
    if (developerOptionsUnlocked_) return;
    developerOptionsUnlocked_ = true;
    state_.environment().preferences.setValue(kUnlockedKey, true);
    Q_EMIT developerOptionsUnlockedChanged();
    state_.setMessage(QStringLiteral("Developer options unlocked."));
}

void AdvancedPageModel::setDeveloperOptionsEnabled(bool on) {
    if (!developerOptionsUnlocked_) return;
    state_.environment().preferences.setValue(kEnabledKey, on);
    if (developerOptionsEnabled_ == on) return;
    developerOptionsEnabled_ = on;
    Q_EMIT developerOptionsEnabledChanged();
}

}  // namespace vantorel::settings
