// The application's composition root: every long-lived object of the running application, built
// once by main (after QApplication, before its event loop) in the order each needs the others,
// and wired together here: the daemon's supervisor and the models over its socket, the settings
// store, the hot keys and the user's pause, the permission state, the onboarding and the
// permission guide, the settings, the tray, the History window, the recall overlay with its
// recording supervisor and root view, the delegate, the notification bus and what the items QML
// makes read (recall::ScreenServices, given to every window's engine). Nothing here is reached
// through a global: each object is handed what it uses. The launch sequence (the owned folders made
// owner-only off the GUI thread, then the log, the summary exports' clean-up, watchdog, relocation
// check, updater, tray, session events, onboarding, the overlay, the command-line client, the
// desktop entry) runs in launch(); the quit is the delegate's.
// The root is never destroyed: the process ends without the libraries' teardown (endProcess).
// Threading: GUI thread only.
#pragma once

#include <QtCore/QSettings>

#include <filesystem>
#include <memory>

#include <qcoro/qcorotask.h>

#include "vantorel/app/app_delegate.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app/history_window_controller.hpp"
#include "vantorel/app_install/install_location.hpp"
#include "vantorel/app/menu_bar.hpp"
#include "vantorel/app/settings_controller.hpp"
#include "vantorel/app/vantorel_services.hpp"
#include "vantorel/app_onboarding/accessibility_prompt.hpp"
#include "vantorel/app_onboarding/linux_permission_provider.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/app_onboarding/permission_guide_controller.hpp"
#include "vantorel/app_overlay/hidden_overlay_release.hpp"
#include "vantorel/app_overlay/recall_overlay_controller.hpp"
#include "vantorel/app_supervision/recording_supervisor.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"

namespace vantorel::app {

class VantorelApplication final {
public:
    // Over the supervisor's configuration, which fixes where the daemon runs and listens, and the
    // Environment main read.
    VantorelApplication(SupervisorConfiguration supervisor, common::Environment environment);
    VantorelApplication(const VantorelApplication&) = delete;
    VantorelApplication& operator=(const VantorelApplication&) = delete;

    // Goes on in the event loop once the owned folders are owner-only.
    QCoro::Task<> launch();
    // Runs the quit sequence once, then ends the event loop with status 0 (SIGINT, SIGTERM).
    void quit() { delegate_.quitVantorel(); }
    // The last clean-up, once the event loop has ended.
    void terminate();

private:
    // The onboarding and permission-guide controllers over this application's overlay, settings
    // window, daemon and command-line installer.
    void installOnboarding();
    // The overlay's controller, its root view and the tray, settings and History window wired to it.
    void installOverlay();
    void installRootView(app_overlay::RecallOverlayPanel& panel);
    // What the recording supervisor and the root view are built over; called in the member list,
    // they read only the members declared before the one they build.
    RecordingSupervisorParts recordingParts();
    app_overlay::RootViewParts rootViewParts();
    // The desktop's applications, read off the GUI thread; a privacy stage already shown is
    // refreshed once they are there. The launch does not wait for it.
    QCoro::Task<> loadDesktopApplications();

    const common::Environment environment_;
    const common::Locations locations_;
    // The application's log folder (the hang reports with it).
    const std::filesystem::path logFolder_;
    // The one settings store every part that keeps a setting reads and writes.
    QSettings settings_;
    // The one notification bus every part that posts or observes is handed.
    shell::NotificationBus bus_;
    shell::OverlayVisibility overlayVisibility_;
    shell::HangWatchdog watchdog_;
    summaries::SummaryExportFileStore exports_;
    // The application's background pool, which the QApplication's end destroys, waiting for its
    // jobs in hand (this root is never destroyed).
    QThreadPool& background_;
    // The pool every client call of the application runs on. It lives as long as the root: the
    // quit sequence awaits the calls it needs, and those still in hand end with the process.
    shell::ClientCallPool clientCalls_;
    // What the items QML makes read, given to the engine of every window that shows them.
    recall::ScreenServices screens_;
    DaemonSupervisor supervisor_;
    overlay::UserRecordingPause userPause_;
    overlay::RecallHotKeyStore hotKeys_;
    VantorelServices services_;
    app_onboarding::AccessibilityPrompt accessibilityPrompt_;
    app_onboarding::LinuxPermissionProvider permissionProvider_;
    onboarding::SystemPermissionCoordinator permissions_;
    app_onboarding::OnboardingController onboarding_;
    app_onboarding::PermissionGuideController permissionGuide_;
    VantorelSettingsController settingsWindow_;
    VantorelMenuBar menuBar_;
    HistoryWindowController history_;
    VantorelUpdater updater_;
    app_overlay::RecallOverlayController overlay_;
    recall::ArtifactAudioPlayer audio_;
    RecordingSupervisor recording_;
    app_overlay::VantorelRootViewController rootView_;
    std::unique_ptr<app_overlay::HiddenOverlayRelease> hiddenRelease_;
    VantorelAppDelegate delegate_;
};

}  // namespace vantorel::app
