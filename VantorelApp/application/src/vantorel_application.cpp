#include "vantorel_application.hpp"

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlEngine>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/app_install/cli_install.hpp"
#include "vantorel/app_install/desktop_entry_install.hpp"
#include "vantorel/app_supervision/supervisor_paths.hpp"
#include "vantorel/app_onboarding/accessibility_prompt.hpp"
#include "vantorel/chat/chat_thumbnail_loader.hpp"
#include "vantorel/common/owner_only.hpp"
#include "vantorel/settings/general_page_model.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"

namespace vantorel::app {
namespace {

using shell::VantorelLog;

// What the application owns: its log folder (the hang reports with it) and its settings folder.
std::vector<std::filesystem::path> ownedFolders(const std::filesystem::path& logFolder, const QSettings& settings) {
    const std::filesystem::path settingsFile = settings.fileName().toStdString();
    return {logFolder, settingsFile.parent_path()};
}

// The owned folders closed to others where an earlier run or another tool left them open, off
// the GUI thread; the line that says what changed, when anything did.
QCoro::Task<std::optional<std::string>> makeOwnedFilesOwnerOnly(std::filesystem::path logFolder,
                                                                const QSettings& settings, QThreadPool& calls) {
    const auto owned = ownedFolders(logFolder, settings);
    const shell::LoadScope unowned(calls);
    auto line = co_await unowned.call(
        [](const std::vector<std::filesystem::path>& folders) { return common::make_owner_only(folders).log_line(); },
        owned);
    co_return std::move(*line);
}

// Removes the summary export folder with every file in it and makes it afresh; the launch does
// not wait for it.
QCoro::Task<> prepareSummaryExports(summaries::SummaryExportFileStore* exports, QThreadPool& calls) {
    const shell::LoadScope unowned(calls);
    const auto prepared = co_await unowned.call(
        [](summaries::SummaryExportFileStore* store) { return store->prepareForLaunch(); }, exports);
    if (!*prepared) {
        VantorelLog::error("summary export cleanup failed: " + prepared->error().text());
    }
}

}  // namespace

VantorelApplication::VantorelApplication(SupervisorConfiguration supervisor, common::Environment environment)
    : environment_(std::move(environment)),
      locations_(common::Locations::of(environment_)),
      logFolder_(VantorelLog::directory(environment_)),
      settings_(settings::VantorelPreferences::settingsFile()),
      watchdog_(overlayVisibility_, environment_),
      exports_(locations_.runtime_folder.value_or(std::filesystem::path())),
      background_(shell::BackgroundPool::endingWithTheApplication()),
      screens_(environment_, bus_, background_, clientCalls_),
      supervisor_(std::move(supervisor), screens_.keyboard, clientCalls_),
      userPause_(settings_, QString::fromLatin1(overlay::UserRecordingPause::defaultStorageKey)),
      hotKeys_(settings_, QString::fromLatin1(overlay::RecallHotKeyStore::defaultStorageKey)),
      services_(supervisor_.client(), userPause_, background_, clientCalls_, locations_.data_search_folders()),
      accessibilityPrompt_(screens_.keyboard),
      permissionProvider_(
          environment_, [this] { return accessibilityPrompt_.ask(); }, clientCalls_),
      permissions_(
          permissionProvider_, settings_, [this] { return settings::VantorelPreferences::recordAudio(settings_); },
          bus_),
      onboarding_(settings_, QCoreApplication::arguments(), clientCalls_),
      settingsWindow_(environment_, supervisor_, services_.applications, settings_, bus_, screens_.engines,
                      screens_.keyboard),
      menuBar_(supervisor_, userPause_),
      history_(
          services_.store, settings_,
          [this]() -> QCoro::Task<std::optional<QString>> {
              const auto started = co_await supervisor_.startIfNeeded();
              if (started) co_return std::nullopt;
              co_return QString::fromStdString(started.error().text());
          },
          screens_.engines),
      updater_(supervisor_),
      overlay_(bus_, clientCalls_),
      audio_(services_.images, background_),
      recording_(recordingParts()),
      rootView_(rootViewParts()),
      delegate_(supervisor_, exports_, screens_.textFiles, bus_) {
    // The recall screen keeps whether its day summary is expanded in the application's settings.
    screens_.engines.add(settings_);
}

RecordingSupervisorParts VantorelApplication::recordingParts() {
    return RecordingSupervisorParts{
        .supervisor = supervisor_,
        .store = services_.store,
        .control = services_.control,
        .permissions = permissions_,
        .onboarding = onboarding_,
        .overlayVisibility = overlayVisibility_,
        .bus = bus_,
        .showOverlay = [this] { overlay_.show(); },
        .recordingChanged = [this](CaptureSession session,
                                   const QString& problem) { menuBar_.setCaptureState(session, problem); },
        .askAgainChanged = [this](const QString& title) { menuBar_.setAskAgainTitle(title); },
    };
}

app_overlay::RootViewParts VantorelApplication::rootViewParts() {
    return app_overlay::RootViewParts{
        .recording = recording_,
        .store = services_.store,
        .control = services_.control,
        .images = services_.images,
        .stills = screens_.stills,
        .thumbnails = screens_.thumbnails,
        .chat = services_.chat,
        .bus = bus_,
        .audio = audio_,
        .permissions = permissions_,
        .exports = exports_,
        .calls = clientCalls_,
        .hideOverlay = [this](bool returnFocus) { overlay_.hide(returnFocus); },
        .showSettings = [this] { settingsWindow_.show(); },
        .hideSettings = [this] { settingsWindow_.hide(); },
        .settingsPresented = [this] { return settingsWindow_.isPresented(); },
        .openPermissionSettings =
            [this](onboarding::RequiredPermission permission) {
                permissionGuide_.openSettings(&permissions_, permission);
            },
        .showHistoryWindow = [this] { history_.show(); },
    };
}

QCoro::Task<> VantorelApplication::launch() {
    // Before the log writes into its folder, so the rest of the launch waits for it.
    const auto madeOwnerOnly = co_await makeOwnedFilesOwnerOnly(logFolder_, settings_, clientCalls_);
    VantorelLog::install(logFolder_);
    VantorelLog::info("application launched");
    if (madeOwnerOnly) VantorelLog::info(*madeOwnerOnly);
    prepareSummaryExports(&exports_, clientCalls_);
    loadDesktopApplications();
    watchdog_.start(logFolder_);
    if (VantorelInstallLocation::relocateIfNeeded()) {
        co_return;
    }
    updater_.start();
    QObject::connect(&menuBar_, &VantorelMenuBar::quitRequested, &delegate_, &VantorelAppDelegate::quitVantorel);
    menuBar_.openSettings = [this] { settingsWindow_.show(); };
    menuBar_.install();
    delegate_.observeSystemSessionSecurityEvents();
    installOnboarding();
    installOverlay();
    VantorelCliInstall::refreshIfStale(environment_, VantorelCliInstall::daemonLocations(environment_, supervisor_),
                                       clientCalls_);
    VantorelDesktopEntry::install(locations_, clientCalls_);
    onboarding_.showIfNeeded();
}

void VantorelApplication::installOnboarding() {
    permissionGuide_.setHost({
        .provider = &permissionProvider_,
        .hotKeys = &hotKeys_,
        .hideOverlay = [this] { overlay_.hide(false); },
    });
    onboarding_.setHost({
        .hotKeys = &hotKeys_,
        .showOverlay = [this] { overlay_.show(); },
        .hideOverlay = [this] { overlay_.hide(false); },
        .hideSettings = [this] { settingsWindow_.hide(); },
        .reachDaemon = [this]() -> QCoro::Task<std::expected<std::string, QString>> {
            const auto started = co_await supervisor_.startIfNeeded();
            if (!started) co_return std::unexpected(QString::fromStdString(started.error().text()));
            co_return supervisor_.socketPath();
        },
        .exchanges = supervisor_.exchanges(),
        .cliStatus = [this] { return QString::fromStdString(VantorelCliInstall::statusSummary(environment_)); },
        .cliInstalled = [this] { return VantorelCliInstall::isInstalled(environment_); },
        .installCli = [this]() -> QCoro::Task<std::expected<void, QString>> {
            auto install = [](const common::Environment& environment,
                              const cli::CliLocations& daemon) -> std::expected<void, std::string> {
                const auto installed = VantorelCliInstall::install(environment, daemon);
                if (!installed) return std::unexpected(installed.error().description);
                // Ready for agents only once the copy has reached the daemon itself.
                if (auto answered = VantorelCliInstall::answersStatus(environment); !answered) {
                    return std::unexpected("Installed at " + installed->string() +
                                           ", but `vantorel status` failed: " + answered.error());
                }
                return {};
            };
            const auto daemon = VantorelCliInstall::daemonLocations(environment_, supervisor_);
            const shell::LoadScope unowned(clientCalls_);
            const auto installed = co_await unowned.call(std::move(install), environment_, daemon);
            if (!*installed) co_return std::unexpected(QString::fromStdString(installed->error()));
            co_return std::expected<void, QString>{};
        },
        .applications = services_.applications,
        .runtimes = buildRuntimes(environment_.variables(), shell::ApplicationBundle::current().folder,
                                  shell::ApplicationBundle::current().repositoryRoot),
        .engines = &screens_.engines,
    });
    QObject::connect(&settingsWindow_, &VantorelSettingsController::onboardingReplayRequested, &onboarding_,
                     [this] { onboarding_.replay(); });
}

QCoro::Task<> VantorelApplication::loadDesktopApplications() {
    co_await services_.loadApplications();
    if (auto* privacy = onboarding_.model() ? onboarding_.model()->privacyStage() : nullptr;
        privacy && onboarding_.isPanelVisible()) {
        privacy->refresh();
    }
}

void VantorelApplication::installRootView(app_overlay::RecallOverlayPanel& panel) {
    panel.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    screens_.engines.provideTo(*panel.engine());
    panel.setInitialProperties({
        {QStringLiteral("root"), QVariant::fromValue<QObject*>(&rootView_)},
        {QStringLiteral("overlay"), QVariant::fromValue<QObject*>(&overlay_)},
        {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settingsWindow_)},
        {QStringLiteral("settingsModel"), QVariant::fromValue<QObject*>(&settingsWindow_.model())},
        {QStringLiteral("hotKeys"), QVariant::fromValue<QObject*>(&hotKeys_)},
        {QStringLiteral("chatThumbnails"),
         QVariant::fromValue<QObject*>(chat::ChatThumbnailLoader::overRepository(&services_.images, &panel))},
    });
    panel.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/AppOverlay/VantorelRootView.qml")));
}

void VantorelApplication::installOverlay() {
    settingsWindow_.setHotKeys(&hotKeys_);
    settingsWindow_.presentInOverlay = [this] {
        if (!overlay_.isVisible()) overlay_.show();
    };
    menuBar_.openVantorel = [this] { overlay_.show(); };
    menuBar_.askAgain = [this] { [[maybe_unused]] auto asking = recording_.askAgain(); };
    history_.openOverlay = [this](const QVariant& slot) { overlay_.show(slot); };
    const auto reloadAfterHistoryCleared = [this] {
        [[maybe_unused]] auto reload = services_.store.reloadAfterHistoryCleared();
    };
    menuBar_.historyCleared = reloadAfterHistoryCleared;
    menuBar_.captureChanged = [this] { [[maybe_unused]] auto read = services_.control.refreshStatus(); };
    QObject::connect(settingsWindow_.model().general(), &settings::GeneralPageModel::historyCleared,
                     reloadAfterHistoryCleared);
    overlay_.setEnvironment({
        .daemon = services_.daemon,
        .hotKeys = &hotKeys_,
        .visibility = &overlayVisibility_,
        .installRootView = [this](app_overlay::RecallOverlayPanel& panel) { installRootView(panel); },
        .settingsPresented = [this] { return settingsWindow_.isPresented(); },
        .showSettings = [this] { settingsWindow_.show(); },
        .hideSettings = [this] { settingsWindow_.hide(); },
        .accessibilityPrompt = &accessibilityPrompt_,
        .permissionGuideVisible = [this] { return permissionGuide_.isVisible(); },
        .hidePermissionGuide = [this] { permissionGuide_.hide(); },
        .closeInnerView = [this] { return rootView_.closeInnerView(); },
        .hotKeyTakenAsPractice = [this] { return onboarding_.offerHotKeyPress(); },
        .hotKeyRegistered = [this](const QString& text) { menuBar_.setShortcutText(text); },
    });
    QObject::connect(&supervisor_, &DaemonSupervisor::daemonLaunched, &overlay_,
                     &app_overlay::RecallOverlayController::daemonReplaced);
    QObject::connect(&supervisor_, &DaemonSupervisor::daemonLaunched, &services_.chat,
                     &chat::VantorelChatModel::startReloadFromDaemon);
    overlay_.start();
    recording_.install();
    rootView_.install();
    hiddenRelease_ = std::make_unique<app_overlay::HiddenOverlayRelease>(
        app_overlay::HiddenOverlayRelease::standardDelay,
        [this] {
            app_overlay::releaseOverlayCaches(screens_.stills, screens_.thumbnails, services_.images, background_);
        },
        bus_);
}

void VantorelApplication::terminate() {
    overlay_.stop();
    menuBar_.remove();
    delegate_.applicationWillTerminate();
}

}  // namespace vantorel::app
