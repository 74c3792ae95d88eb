#include "vantorel/onboarding/scripted_permission_provider.hpp"

#include <qcoro/qcorosignal.h>

namespace vantorel::onboarding {

QCoro::Task<bool> ScriptedPermissionProvider::screenRecordingGranted() {
    co_return screenRecording;
}

QCoro::Task<bool> ScriptedPermissionProvider::requestScreenRecording() {
    ++prompts.screenRecording;
    if (screenRecordingAnswer) screenRecording = *screenRecordingAnswer;
    co_return screenRecording;
}

QCoro::Task<MicrophoneAuthorization> ScriptedPermissionProvider::microphoneAuthorization() {
    co_return microphone;
}

QCoro::Task<bool> ScriptedPermissionProvider::requestMicrophone() {
    ++prompts.microphone;
    bool granted = microphoneAnswer.value_or(false);
    if (holdsMicrophoneAnswer) {
        microphonePromptOpen_ = true;
        granted = co_await qCoro(this, &ScriptedPermissionProvider::microphoneAnswered);
        microphonePromptOpen_ = false;
    }
    microphone = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    co_return granted;
}

QCoro::Task<bool> ScriptedPermissionProvider::accessibilityTrusted() {
    co_return accessibility;
}

QCoro::Task<> ScriptedPermissionProvider::requestAccessibility() {
    ++prompts.accessibility;
    if (accessibilityAnswer) accessibility = *accessibilityAnswer;
    co_return;
}

bool ScriptedPermissionProvider::openSettings(RequiredPermission permission) {
    openedSettings.push_back(permission);
    return hasSettingsPanel;
}

void ScriptedPermissionProvider::answerMicrophone(bool granted) {
    Q_EMIT microphoneAnswered(granted);
}

}  // namespace vantorel::onboarding
