// A permission provider whose answers a test sets: each permission's current state, what a
// request turns it into, and, for the microphone, whether the answer to a prompt waits until the
// test gives it (answerMicrophone). It counts every prompt and every settings page it opened.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>

#include <optional>
#include <vector>

#include "vantorel/onboarding/permission_provider.hpp"

namespace vantorel::onboarding {

class ScriptedPermissionProvider final : public QObject, public PermissionProvider {
    Q_OBJECT
public:
    struct Prompts {
        int screenRecording = 0;
        int microphone = 0;
        int accessibility = 0;
    };

    // The state the reads answer.
    bool screenRecording = false;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
    bool accessibility = false;
    // What a prompt turns the state into; absent: the prompt changes nothing.
    std::optional<bool> screenRecordingAnswer;
    std::optional<bool> microphoneAnswer;
    std::optional<bool> accessibilityAnswer;
    // When set, a microphone prompt stays open until answerMicrophone().
    bool holdsMicrophoneAnswer = false;
    // Whether a settings panel "is installed".
    bool hasSettingsPanel = true;

    Prompts prompts;
    std::vector<RequiredPermission> openedSettings;

    QCoro::Task<bool> screenRecordingGranted() override;
    QCoro::Task<bool> requestScreenRecording() override;
    QCoro::Task<MicrophoneAuthorization> microphoneAuthorization() override;
    QCoro::Task<bool> requestMicrophone() override;
    QCoro::Task<bool> accessibilityTrusted() override;
    QCoro::Task<> requestAccessibility() override;
    bool openSettings(RequiredPermission permission) override;

    // Ends a held microphone prompt with the user's answer.
    void answerMicrophone(bool granted);
    [[nodiscard]] bool isMicrophonePromptOpen() const noexcept { return microphonePromptOpen_; }

Q_SIGNALS:
    void microphoneAnswered(bool granted);

private:
    bool microphonePromptOpen_ = false;
};

}  // namespace vantorel::onboarding
