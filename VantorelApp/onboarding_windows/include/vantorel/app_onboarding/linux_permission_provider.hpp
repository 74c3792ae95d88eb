// The permission state of this desktop. None of the three has a per-application grant here, so
// each is read from the service that has to answer:
//   screen recording  the X display lets this user read a 1x1 image of the root window;
//   microphone        the sound server answers and has at least one input that is not a
//                     monitor of an output (no server: restricted; no input: denied; the
//                     state is never "not determined", so the microphone is never prompted);
//   accessibility     the session's accessibility bus reports org.a11y.Status IsEnabled;
//                     asking for it sets IsEnabled once the user allowed it (`askToSwitchOn`:
//                     the setting is the whole session's, so the application asks first).
// There is no prompt for the screen: asking reads it again. "Open Settings" starts the
// desktop's settings panel (GNOME's or KDE's, found on the PATH of the environment handed in, and
// run with that environment) at the sound or accessibility page; the screen has no page (an X11
// session is what grants it).
// Threading: GUI thread; the X11 and sound-server reads run on the client-call pool, the bus
// calls are asynchronous, and every read gives up after two seconds.
#pragma once

#include "vantorel/common/environment.hpp"
#include "vantorel/onboarding/permission_provider.hpp"
#include "vantorel/shell/client_call.hpp"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <string>

namespace vantorel::app_onboarding {

class LinuxPermissionProvider final : public onboarding::PermissionProvider {
public:
    // Answers whether the user allows switching the desktop's accessibility on.
    using AccessibilityQuestion = std::function<QCoro::Task<bool>()>;

    // `environment`: the one main read. The application asks through its accessibility prompt
    // (AccessibilityPrompt::ask). The reads of the display and the sound server run on `calls`,
    // the root's client-call pool (or, built without a root, a pool of its own).
    LinuxPermissionProvider(common::Environment environment, AccessibilityQuestion askToSwitchOn,
                            shell::ClientCalls calls = {});

    QCoro::Task<bool> screenRecordingGranted() override;
    QCoro::Task<bool> requestScreenRecording() override;
    QCoro::Task<onboarding::MicrophoneAuthorization> microphoneAuthorization() override;
    QCoro::Task<bool> requestMicrophone() override;
    QCoro::Task<bool> accessibilityTrusted() override;
    QCoro::Task<> requestAccessibility() override;
    bool openSettings(onboarding::RequiredPermission permission) override;

private:
    const shell::ClientCalls calls_;
    const common::Environment environment_;
    AccessibilityQuestion askToSwitchOn_;
};

// Blocking reads behind the provider, for its tests.
// `display` empty: the DISPLAY of the environment.
[[nodiscard]] bool canReadRootWindow(const std::string& display = {});
// `server` absent: the sound server of the environment.
[[nodiscard]] onboarding::MicrophoneAuthorization soundServerInputState(const std::optional<std::string>& server = {});

// The settings panel that shows the permission's page: its program and arguments, from the
// panels found by `findProgram` (a name to a full path, empty when not installed).
struct SettingsPanelLaunch {
    QString program;
    QStringList arguments;
};
[[nodiscard]] std::optional<SettingsPanelLaunch> settingsPanelLaunch(
    onboarding::RequiredPermission permission, const std::function<QString(const QString&)>& findProgram);

}  // namespace vantorel::app_onboarding
