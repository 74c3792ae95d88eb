// Where the permission state comes from: reading each permission and asking for it. The desktop's
// implementation lives in the program (X11, the sound server, the accessibility bus); tests use
// ScriptedPermissionProvider. Every read may take a round trip to a server, so each one is a task:
// the GUI thread awaits it and never waits on a socket itself.
// Threading: called and resumed on the GUI thread.
#pragma once

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/required_permission.hpp"

namespace vantorel::onboarding {

// The microphone's authorisation, with the raw values the stored form of this state uses.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class PermissionProvider {
public:
    virtual ~PermissionProvider() = default;

    [[nodiscard]] virtual QCoro::Task<bool> screenRecordingGranted() = 0;
    // Asks for screen capture (a prompt where the desktop has one) and answers whether it is granted.
    [[nodiscard]] virtual QCoro::Task<bool> requestScreenRecording() = 0;

    [[nodiscard]] virtual QCoro::Task<MicrophoneAuthorization> microphoneAuthorization() = 0;
    // Only meaningful while not determined; resumes with the user's answer.
    [[nodiscard]] virtual QCoro::Task<bool> requestMicrophone() = 0;

    [[nodiscard]] virtual QCoro::Task<bool> accessibilityTrusted() = 0;
    // Asks for accessibility; the answer is read afterwards with accessibilityTrusted().
    [[nodiscard]] virtual QCoro::Task<> requestAccessibility() = 0;

    // Opens the desktop's settings at the permission's page; false when no settings panel is
    // installed (the guide then names the setting instead).
    virtual bool openSettings(RequiredPermission permission) = 0;

    // The one read the guide's poll makes: is the permission granted now?
    [[nodiscard]] QCoro::Task<bool> isGranted(RequiredPermission permission);
};

}  // namespace vantorel::onboarding
