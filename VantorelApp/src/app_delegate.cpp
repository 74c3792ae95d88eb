#include "vantorel/app/app_delegate.hpp"
#include "vantorel/app/settings_controller.hpp"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingReply>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorodbuspendingreply.h>

#include "vantorel/app/cli_install.hpp"
#include "vantorel/app/supervisor_paths.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/app/desktop_entry_install.hpp"
#include "vantorel/app/install_location.hpp"
#include "vantorel/app/menu_bar.hpp"
#include "vantorel/app/vantorel_services.hpp"
#include "vantorel/app_onboarding/linux_permission_provider.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/app_onboarding/permission_guide_controller.hpp"
#include "vantorel/app_overlay/recall_overlay_controller.hpp"
#include "vantorel/common/owner_only.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/launch_environment.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"

namespace vantorel::app {
namespace {

using recall_client::UnixSocketDaemonClient;
using shell::clientCall;
using shell::Notification;
using shell::NotificationBus;
using shell::VantorelLog;
using summaries::SummaryExportFileStore;

const QString login1 = QStringLiteral("org.freedesktop.login1");

// What the application owns, its log folder (the hang reports with it) and its settings folder,
// closed to others where an earlier run or another tool left it open; the line that says what
// changed, when anything did.
std::optional<std::string> makeOwnedFilesOwnerOnly() {
    const std::filesystem::path settings = settings::VantorelPreferences::settingsFile().fileName().toStdString();
    const std::filesystem::path owned[] = {VantorelLog::directory(), settings.parent_path()};
    return common::make_owner_only(owned).log_line();
}

}  // namespace

void VantorelAppDelegate::applicationDidFinishLaunching() {
    // Before the log writes into its folder.
    const auto madeOwnerOnly = makeOwnedFilesOwnerOnly();
    VantorelLog::install();
    VantorelLog::info("application launched");
    if (madeOwnerOnly) VantorelLog::info(*madeOwnerOnly);
    prepareSummaryExports();
    loadDesktopApplications();
    shell::HangWatchdog::shared().start(VantorelLog::directory());
    if (VantorelInstallLocation::relocateIfNeeded()) {
        return;
    }
    VantorelUpdater::shared().start();
    auto& menuBar = VantorelMenuBar::shared();
    connect(&menuBar, &VantorelMenuBar::quitRequested, this, &VantorelAppDelegate::quitVantorel);
    menuBar.openSettings = [] { VantorelSettingsController::shared().show(); };
    menuBar.install();
    observeSystemSessionSecurityEvents();
    installOnboarding();
    if (startOverlay) startOverlay();
    VantorelCliInstall::refreshIfStale();
    VantorelDesktopEntry::install();
    app_onboarding::OnboardingController::shared().showIfNeeded();
}

void VantorelAppDelegate::installOnboarding() {
    auto& hotKeys = overlay::RecallHotKeyStore::shared();
    app_onboarding::PermissionGuideController::shared().setHost({
        .provider = &app_onboarding::LinuxPermissionProvider::shared(),
        .hotKeys = &hotKeys,
        .hideOverlay = [] { app_overlay::RecallOverlayController::shared().hide(false); },
    });
    auto& onboarding = app_onboarding::OnboardingController::shared();
    onboarding.setHost({
        .hotKeys = &hotKeys,
        .showOverlay = [] { app_overlay::RecallOverlayController::shared().show(); },
        .hideOverlay = [] { app_overlay::RecallOverlayController::shared().hide(false); },
        .hideSettings = [] { VantorelSettingsController::shared().hide(); },
        .reachDaemon = []() -> QCoro::Task<std::expected<std::string, QString>> {
            auto& supervisor = DaemonSupervisor::shared();
            const auto started = co_await supervisor.startIfNeeded();
            if (!started) co_return std::unexpected(QString::fromStdString(started.error().text()));
            co_return supervisor.socketPath();
        },
        .cliStatus = [] { return QString::fromStdString(VantorelCliInstall::statusSummary()); },
        .cliInstalled = [] { return VantorelCliInstall::isInstalled(); },
        .installCli = []() -> QCoro::Task<std::expected<void, QString>> {
            auto install = []() -> std::expected<void, std::string> {
                const auto installed = VantorelCliInstall::install();
                if (!installed) return std::unexpected(installed.error().description);
                // Ready for agents only once the copy has reached the daemon itself.
                if (auto answered = VantorelCliInstall::answersStatus(); !answered) {
                    return std::unexpected("Installed at " + installed->string() +
                                           ", but `vantorel status` failed: " + answered.error());
                }
                return {};
            };
            const auto installed = co_await clientCall(std::move(install));
            if (!installed) co_return std::unexpected(QString::fromStdString(installed.error()));
            co_return std::expected<void, QString>{};
        },
        .applications = VantorelServices::shared().applications,
        .runtimes = buildRuntimes(shell::LaunchEnvironment::current().environment.variables(),
                                  shell::ApplicationBundle::current().folder,
                                  shell::ApplicationBundle::current().repositoryRoot),
    });
    connect(&VantorelSettingsController::shared(), &VantorelSettingsController::onboardingReplayRequested, this,
            [] { app_onboarding::OnboardingController::shared().replay(); });
}

QCoro::Task<> VantorelAppDelegate::prepareSummaryExports() {
    const auto prepared = co_await clientCall([] { return SummaryExportFileStore::shared().prepareForLaunch(); });
    if (!prepared) {
        VantorelLog::error("summary export cleanup failed: " + prepared.error().text());
    }
}

QCoro::Task<> VantorelAppDelegate::loadDesktopApplications() {
    co_await VantorelServices::shared().loadApplications();
    auto& onboarding = app_onboarding::OnboardingController::shared();
    if (auto* privacy = onboarding.model() ? onboarding.model()->privacyStage() : nullptr;
        privacy && onboarding.isPanelVisible()) {
        privacy->refresh();
    }
}

QCoro::Task<> VantorelAppDelegate::observeSystemSessionSecurityEvents() {
    auto session = QDBusConnection::sessionBus();
    for (const auto* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        session.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(path),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(screenSaverActiveChanged(bool)));
    }
    QDBusConnection::systemBus().connect(login1, QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    co_await observeLogindSession();
}

QCoro::Task<> VantorelAppDelegate::observeLogindSession() {
    auto system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << static_cast<quint32>(::getpid());
    const QDBusPendingCall pending = system.asyncCall(call);
    co_await pending;
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError()) {
        co_return;  // not in a logind session: lock comes from the screen saver alone
    }
    const QString path = reply.value().path();
    const QString interface = QStringLiteral("org.freedesktop.login1.Session");
    system.connect(login1, path, interface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    system.connect(login1, path, interface, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
}

void VantorelAppDelegate::screenSaverActiveChanged(bool active) {
    active ? pauseCapture(SuspensionReason::lock) : resume(SuspensionReason::lock);
}

void VantorelAppDelegate::prepareForSleep(bool start) {
    start ? pauseCapture(SuspensionReason::sleep) : resume(SuspensionReason::sleep);
}

void VantorelAppDelegate::sessionLocked() {
    pauseCapture(SuspensionReason::lock);
}

void VantorelAppDelegate::sessionUnlocked() {
    resume(SuspensionReason::lock);
}

void VantorelAppDelegate::pauseCapture(SuspensionReason reason) {
    (reason == SuspensionReason::lock ? locked_ : asleep_) = true;
    NotificationBus::shared().post(Notification::systemSessionWillSuspend);
    auto& supervisor = DaemonSupervisor::shared();
    supervisor.isSuspendedForSystemLock = true;
    const std::string path = supervisor.socketPath();
    const std::string why = reason == SuspensionReason::lock ? "lock" : "sleep";
    clientCall(
        this, [path, why] { return UnixSocketDaemonClient(path).recordStop(why); },
        [](auto) {
            // Not running, or the socket failed: the suspended flag is what counts.
        });
    removeOpenedRecallTexts();
}

// The screen text and transcripts the recall screen handed to other applications live only while
// the session is open.
void VantorelAppDelegate::removeOpenedRecallTexts() {
    auto removing = [] { return recall::RecallTextFiles::shared().removeAll(); };
    clientCall(this, std::move(removing), [](auto removed) {
        if (!removed) VantorelLog::error("could not remove opened recall texts: " + removed.error().text());
    });
}

void VantorelAppDelegate::resume(SuspensionReason reason) {
    (reason == SuspensionReason::lock ? locked_ : asleep_) = false;
    if (locked_ || asleep_) {
        return;  // still locked, or still asleep: nothing resumes yet
    }
    DaemonSupervisor::shared().isSuspendedForSystemLock = false;
    NotificationBus::shared().post(Notification::systemSessionDidResume);
}

void VantorelAppDelegate::quitVantorel() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    terminate();
}

QCoro::Task<> VantorelAppDelegate::terminate() {
    // Requests still waiting on the daemon would hold the worker threads the quit needs.
    recall_client::UnixLineTransport::endForQuit();
    [[maybe_unused]] const auto cleaned =
        co_await clientCall([] { return SummaryExportFileStore::shared().cleanupAll(); });
    co_await DaemonSupervisor::shared().shutdown();
    co_await clientCall([] { return recall::RecallTextFiles::shared().removeAll(); });
    VantorelLog::info("application quit");
    QCoreApplication::exit(0);
}

void VantorelAppDelegate::applicationWillTerminate() {
    if (stopOverlay) stopOverlay();
    VantorelMenuBar::shared().remove();
    auto& supervisor = DaemonSupervisor::shared();
    supervisor.cancelRecoveryTask();
    supervisor.terminateOwnedProcess();
}

}  // namespace vantorel::app
