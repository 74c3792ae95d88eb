#include "vantorel/onboarding/required_permission.hpp"

namespace vantorel::onboarding {

QString rawValue(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::screenRecording:
            return QStringLiteral("screenRecording");
        case RequiredPermission::microphone:
            return QStringLiteral("microphone");
        case RequiredPermission::accessibility:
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
        case RequiredPermission::screenRecording:
            return QStringLiteral("Screen & System Audio");
        case RequiredPermission::microphone:
            return QStringLiteral("Microphone");
        case RequiredPermission::accessibility:
            return QStringLiteral("Accessibility");
    }
    return {};
}

QString permissionSymbol(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::screenRecording:
            return QStringLiteral("rectangle.inset.filled.and.person.filled");
        case RequiredPermission::microphone:
            return QStringLiteral("mic.fill");
        case RequiredPermission::accessibility:
            return QStringLiteral("accessibility");
    }
    return {};
}

// This desktop has no list that takes a dragged application: each card names the setting to
// change instead, and no application row is draggable.
PermissionSettingsGuideContent settingsGuide(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::screenRecording:
            return {.title = QStringLiteral("Add Vantorel to ") + permissionTitle(permission),
                    .instructions = QStringLiteral("Vantorel reads the screen through the X11 display. "
                                                   "Sign in to an X11 session, then return."),
                    .applicationAction = QStringLiteral("Log in with a session on Xorg"),
                    .actionIcon = QStringLiteral("hand.draw"),
                    .symbol = permissionSymbol(permission),
                    .allowsApplicationDrag = false};
        case RequiredPermission::microphone:
            return {.title = QStringLiteral("Turn on Vantorel for Microphone"),
                    .instructions = QStringLiteral("The sound server has no microphone for Vantorel. "
                                                   "Connect or turn on an input in Settings."),
                    .applicationAction = QStringLiteral("Settings › Sound › Input"),
                    .actionIcon = QStringLiteral("checkmark.circle"),
                    .symbol = permissionSymbol(permission),
                    .allowsApplicationDrag = false};
        case RequiredPermission::accessibility:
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
    content.rows.push_back({RequiredPermission::screenRecording, screenRecording});
    if (recordsAudio || microphone) content.rows.push_back({RequiredPermission::microphone, microphone});
    content.rows.push_back({RequiredPermission::accessibility, accessibility});
    return content;
}

}  // namespace vantorel::onboarding
