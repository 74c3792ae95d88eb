#include "vantorel/settings/settings_view_state.hpp"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <memory>

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::settings {

using shell::q;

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

SettingsViewState::SettingsViewState(SettingsModelEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      calls_(environment_.calls != nullptr ? shell::ClientCalls(*environment_.calls) : shell::ClientCalls()) {}

QString SettingsViewState::dataDirectoryPath() const {
    return settings_ ? q(settings_->data_dir) : q(environment_.defaultDataDirectory.string());
}

QString SettingsViewState::modelDirectoryPath() const {
    return settings_ ? q(settings_->model_dir) : q(environment_.defaultModelDirectory.string());
}

void SettingsViewState::setLibrary(recall_client::ModelLibrary library) {
    library_ = std::move(library);
    ++libraryWrites_;
}

void SettingsViewState::setMessage(QString text) {
    message_ = std::move(text);
    publish();
}

QCoro::Task<SettingsViewState::SettingsReply> SettingsViewState::sendUpdate(recall_client::SettingsUpdate update) {
    const auto daemon = client();
    auto shared = std::make_shared<recall_client::SettingsUpdate>(std::move(update));
    if (++updatesInFlight_ > 1) settingsUnsure_ = true;
    // The reply is the caller's, whose page outlives the state it shares.
    const shell::LoadScope unowned(*calls_);
    auto sent = co_await unowned.call(
        [](Client& asked, const auto& change) { return asked.updateSettings(std::move(*change)); }, daemon, shared);
    auto& reply = *sent;
    --updatesInFlight_;
    if (reply) {
        setSettings(*reply);
    } else if (settings_) {
        // A refusal may come after part of the change was kept (an audio choice saved whose
        // capture could not restart): the pages show what the daemon holds, not what was hoped.
        settingsUnsure_ = true;
    }
    if (updatesInFlight_ == 0 && settingsUnsure_) {
        settingsUnsure_ = false;
        const int writes = settingsWrites_;
        auto held = co_await unowned.call([](Client& asked) { return asked.settings(); }, daemon);
        // A change answered meanwhile is at least as new as this read.
        if (*held && settingsWrites_ == writes) setSettings(std::move(**held));
    }
    co_return reply;
}

QCoro::Task<> SettingsViewState::measureStorage() {
    const std::filesystem::path data = dataDirectoryPath().toStdString();
    const std::filesystem::path models = modelDirectoryPath().toStdString();
    const auto runtime = environment_.defaultModelDirectory.parent_path() / "mlx-runtime";
    const shell::LoadScope scope(*calls_, this);
    auto snapshot = co_await scope.call(
        [](const auto& dataFolder, const auto& modelFolder, const auto& runtimeFolder) {
            return VantorelStorageSnapshot::measure(dataFolder, modelFolder, runtimeFolder);
        },
        data, models, runtime);
    if (!snapshot) co_return;
    storage_ = std::move(*snapshot);
    publish();
}

void revealFolder(const QString& path) {
    const QFileInfo info(path);
    const auto folder = info.isDir() || path.endsWith(u'/') ? path : info.path();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace vantorel::settings
