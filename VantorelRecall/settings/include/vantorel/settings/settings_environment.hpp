// What the settings models are given by their host: the daemon's socket and the exchanges its
// clients join, the default folders, the command-line client's installer, what this build runs,
// the desktop's applications and the application's settings file.
// Threading: plain values; the functions are called off the GUI thread where the models say so.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/notification_bus.hpp"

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
    explicit SettingsModelEnvironment(QSettings& applicationPreferences) : preferences(applicationPreferences) {}

    std::string socketPath;
    // The application's, which its quit ends; a host that never quits may keep a set of its own.
    std::shared_ptr<recall_client::ExchangesInFlight> exchanges = std::make_shared<recall_client::ExchangesInFlight>();
    // The root's client-call pool, which outlives the models; none for models that keep one of
    // their own (a test's).
    shell::ClientCallPool* calls = nullptr;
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

    // The application's settings file, where the audio preference and the developer options are
    // kept. The host's, which outlives the models.
    QSettings& preferences;
    // The bus a write of an application preference is posted on (the permission state follows
    // it); none posts them.
    shell::NotificationBus* preferencesBus = nullptr;

    // The same, answered from an index of the desktop entries (XDG_DATA_HOME and XDG_DATA_DIRS).
    void useDesktopApplications(std::shared_ptr<const DesktopApplications> apps);
};

}  // namespace vantorel::settings
