pragma Singleton
import QtQuick

// The fixed colours of the onboarding and permission views.
QtObject {
    readonly property color textPrimary: "white"
    readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.82)
    readonly property color textTertiary: Qt.rgba(1, 1, 1, 0.66)
    readonly property color accent: Qt.rgba(1.0, 0.2, 0.14, 1)
    readonly property color warning: Qt.rgba(0.98, 0.74, 0.34, 1)
    readonly property color granted: "#34c759"
    readonly property color missing: "#ff3b30"
    readonly property color backdrop: Qt.rgba(0.055, 0.052, 0.06, 1)

    // The colour a hint's tone names.
    function tone(name) {
        switch (name) {
        case "accent": return accent
        case "success": return Qt.rgba(1, 1, 1, 0.9)
        case "warning": return warning
        default: return textTertiary
        }
    }
}
