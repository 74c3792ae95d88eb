#include "vantorel/app_overlay/recall_overlay_launch.hpp"

#include <QtCore/QSettings>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/app/history_window_controller.hpp"
#include "vantorel/app/menu_bar.hpp"
#include "vantorel/app/settings_controller.hpp"
#include "vantorel/app/vantorel_services.hpp"
#include "vantorel/app_onboarding/linux_permission_provider.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/app_onboarding/permission_guide_controller.hpp"
#include "vantorel/app_overlay/hidden_overlay_release.hpp"
#include "vantorel/app_overlay/recall_overlay_controller.hpp"
#include "vantorel/app_overlay/recording_supervisor.hpp"
#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"
#include "vantorel/chat/chat_thumbnail_loader.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/settings/general_page_model.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"

namespace vantorel::app_overlay {
namespace {

// The permission state the recording supervisor and the root view share.
onboarding::SystemPermissionCoordinator& permissionState() {
    static auto* defaults = new QSettings(settings::VantorelPreferences::settingsFile());
    static auto* permissions = new onboarding::SystemPermissionCoordinator(
        app_onboarding::LinuxPermissionProvider::shared(), *defaults, &settings::VantorelPreferences::recordAudio);
    return *permissions;
}

RecordingSupervisor& recordingSupervisor() {
    auto& services = app::VantorelServices::shared();
    static auto* recording = new RecordingSupervisor(RecordingSupervisorParts{
        .supervisor = app::DaemonSupervisor::shared(),
        .store = services.store,
        .control = services.control,
        .permissions = permissionState(),
        .onboarding = app_onboarding::OnboardingController::shared(),
        .showOverlay = [] { RecallOverlayController::shared().show(); },
        .recordingChanged =
            [](bool recording, const QString& problem) {
                app::VantorelMenuBar::shared().setCaptureState(recording, problem);
            },
        .askAgainChanged = [](const QString& title) { app::VantorelMenuBar::shared().setAskAgainTitle(title); },
    });
    return *recording;
}

VantorelRootViewController& rootViewController() {
    auto& services = app::VantorelServices::shared();
    auto& settings = app::VantorelSettingsController::shared();
    static auto* audio = new recall::ArtifactAudioPlayer(services.images);
    static auto* root = new VantorelRootViewController(RootViewParts{
        .recording = recordingSupervisor(),
        .store = services.store,
        .control = services.control,
        .images = services.images,
        .chat = services.chat,
        .audio = *audio,
        .permissions = permissionState(),
        .hideOverlay = [](bool returnFocus) { RecallOverlayController::shared().hide(returnFocus); },
        .showSettings = [&settings] { settings.show(); },
        .hideSettings = [&settings] { settings.hide(); },
        .settingsPresented = [&settings] { return settings.isPresented(); },
        .openPermissionSettings =
            [](int permission) {
                app_onboarding::PermissionGuideController::shared().openSettings(&permissionState(), permission);
            },
        .showHistoryWindow = [] { app::HistoryWindowController::shared().show(); },
    });
    return *root;
}

void installRootView(RecallOverlayPanel& panel) {
    auto& settings = app::VantorelSettingsController::shared();
    panel.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    panel.setInitialProperties({
        {QStringLiteral("root"), QVariant::fromValue<QObject*>(&rootViewController())},
        {QStringLiteral("overlay"), QVariant::fromValue<QObject*>(&RecallOverlayController::shared())},
        {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings)},
        {QStringLiteral("settingsModel"), QVariant::fromValue<QObject*>(&settings.model())},
        {QStringLiteral("hotKeys"), QVariant::fromValue<QObject*>(&overlay::RecallHotKeyStore::shared())},
        {QStringLiteral("chatThumbnails"), QVariant::fromValue<QObject*>(chat::ChatThumbnailLoader::overRepository(
                                               &app::VantorelServices::shared().images, &panel))},
    });
    panel.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/AppOverlay/VantorelRootView.qml")));
}

}  // namespace

void startRecallOverlay() {
    auto& controller = RecallOverlayController::shared();
    auto& guide = app_onboarding::PermissionGuideController::shared();
    auto& settings = app::VantorelSettingsController::shared();
    auto& menuBar = app::VantorelMenuBar::shared();
    auto& hotKeys = overlay::RecallHotKeyStore::shared();
    settings.setHotKeys(&hotKeys);
    settings.presentInOverlay = [&controller] {
        if (!controller.isVisible()) controller.show();
    };
    menuBar.openVantorel = [&controller] { controller.show(); };
    menuBar.askAgain = [] { [[maybe_unused]] auto asking = recordingSupervisor().askForMissingPermissions(); };
    app::HistoryWindowController::shared().openOverlay = [&controller](const QVariant& slot) { controller.show(slot); };
    const auto reloadAfterHistoryCleared = [] {
        [[maybe_unused]] auto reload = app::VantorelServices::shared().store.reloadAfterHistoryCleared();
    };
    menuBar.historyCleared = reloadAfterHistoryCleared;
    menuBar.captureChanged = [] {
        [[maybe_unused]] auto read = app::VantorelServices::shared().control.refreshStatus();
    };
    QObject::connect(settings.model().general(), &settings::GeneralPageModel::historyCleared,
                     reloadAfterHistoryCleared);
    controller.setEnvironment({
        .socketPath = app::DaemonSupervisor::shared().socketPath(),
        .hotKeys = &hotKeys,
        .installRootView = installRootView,
        .settingsPresented = [&settings] { return settings.isPresented(); },
        .showSettings = [&settings] { settings.show(); },
        .hideSettings = [&settings] { settings.hide(); },
        .permissionGuideVisible = [&guide] { return guide.isVisible(); },
        .hidePermissionGuide = [&guide] { guide.hide(); },
        .closeInnerView = [] { return rootViewController().closeInnerView(); },
        .hotKeyTakenAsPractice = [] { return app_onboarding::OnboardingController::shared().offerHotKeyPress(); },
        .hotKeyRegistered = [&menuBar](const QString& text) { menuBar.setShortcutText(text); },
    });
    QObject::connect(&app::DaemonSupervisor::shared(), &app::DaemonSupervisor::daemonLaunched, &controller,
                     &RecallOverlayController::daemonReplaced);
    auto& chat = app::VantorelServices::shared().chat;
    QObject::connect(&app::DaemonSupervisor::shared(), &app::DaemonSupervisor::daemonLaunched, &chat,
                     &chat::VantorelChatModel::startReloadFromDaemon);
    controller.start();
    recordingSupervisor().install();
    rootViewController().install();
    static auto* release = new HiddenOverlayRelease(HiddenOverlayRelease::standardDelay, releaseOverlayCaches);
    (void)release;
}

void stopRecallOverlay() {
    RecallOverlayController::shared().stop();
}

}  // namespace vantorel::app_overlay
