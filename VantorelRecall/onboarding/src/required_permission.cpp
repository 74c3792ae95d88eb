#include "vantorel/onboarding/required_permission.hpp"

namespace vantorel::onboarding {

QString rawValue(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return QStringLiteral("screenRecording");
        case RequiredPermission::Microphone:
            return QStringLiteral("microphone");
        case RequiredPermission::Accessibility:
            return QStringLiteral("accessibility");
    }
    return {};
}

std::optional<RequiredPermission> requiredPermissionFromRaw(const QString& raw) {
    for (const auto permission : allRequiredPermissions) {
        if (rawValue(permission) == raw) return permission;
    }
    return std::nullopt;
}

QString permissionTitle(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return QStringLiteral("Screen & System Audio");
        case RequiredPermission::Microphone:
            return QStringLiteral("Microphone");
        case RequiredPermission::Accessibility:
            return QStringLiteral("Accessibility");
    }
    return {};
}

QString permissionSymbol(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return QStringLiteral("rectangle.inset.filled.and.person.filled");
        case RequiredPermission::Microphone:
            return QStringLiteral("mic.fill");
        case RequiredPermission::Accessibility:
            return QStringLiteral("accessibility");
    }
    return {};
}

// This desktop has no list that takes a dragged application: each card names the setting to
// change instead, and no application row is draggable.
PermissionSettingsGuideContent settingsGuide(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return {.title = QStringLiteral("Add Vantorel to ") + permissionTitle(permission),
                    .instructions = QStringLiteral("Vantorel reads the screen through the X11 display. "
                                                   "Sign in to an X11 session, then return."),
                    .applicationAction = QStringLiteral("Log in with a session on Xorg"),
                    .actionIcon = QStringLiteral("hand.draw"),
                    .symbol = permissionSymbol(permission),
                    .allowsApplicationDrag = false};
        case RequiredPermission::Microphone:
            return {.title = QStringLiteral("Turn on Vantorel for Microphone"),
                    .instructions = QStringLiteral("The sound server has no microphone for Vantorel. "
                                                   "Connect or turn on an input in Settings."),
                    .applicationAction = QStringLiteral("Settings › Sound › Input"),
                    .actionIcon = QStringLiteral("checkmark.circle"),
                    .symbol = permissionSymbol(permission),
                    .allowsApplicationDrag = false};
        case RequiredPermission::Accessibility:
            return {.title = QStringLiteral("Add Vantorel to ") + permissionTitle(permission),
                    .instructions = QStringLiteral("Vantorel reads window contents through the accessibility bus. "
                                                   "Turn on assistive technologies in Settings."),
                    .applicationAction = QStringLiteral("Settings › Accessibility"),
                    .actionIcon = QStringLiteral("checkmark.circle"),
                    .symbol = permissionSymbol(permission),
                    .allowsApplicationDrag = false};
    }
    return {};
}

PermissionPanelContent permissionPanelContent(bool screenRecording, bool microphone, bool accessibility,
                                              bool recordsAudio) {
    PermissionPanelContent content;
    content.title = recordsAudio ? QStringLiteral("Three local permissions are required")
                                 : QStringLiteral("Two local permissions are required");
    content.explanation =
        recordsAudio ? QStringLiteral(
                           "Vantorel starts recording automatically as soon as the desktop grants all three. "
                           "Nothing is uploaded.")
                     : QStringLiteral(
                           "Audio recording is off, so the microphone is optional. Screen and Accessibility are "
                           "still required.");
    content.rows.push_back({RequiredPermission::ScreenRecording, screenRecording});
    if (recordsAudio || microphone) content.rows.push_back({RequiredPermission::Microphone, microphone});
    content.rows.push_back({RequiredPermission::Accessibility, accessibility});
    return content;
}

}  // namespace vantorel::onboarding
