pragma Singleton
import QtQuick
import Vantorel.Chrome

// The fixed dark palette of the chrome.
QtObject {
    // Without a backdrop blur the glass must carry its text itself: its tint is dark enough that
    // white text at `legibleTextOpacity` or more keeps 4.5:1 over any still, white included.
    readonly property color glassTint: Qt.rgba(0, 0, 0, 0.84)
    // Stands in for the ultra-thin material: a faint light veil over the dark tint.
    readonly property color glassMaterial: Qt.rgba(0.62, 0.62, 0.66, 0.05)
    // The faintest white that text on the chrome is drawn in.
    readonly property real legibleTextOpacity: 0.62
    readonly property color placeholderSymbol: Qt.rgba(1, 1, 1, 0.28)
    // The recall screen's accent and text tones, shared by every overlay surface.
    readonly property color accent: RecallChromeAccent.color
    // The accent as text on the glass: lightened toward white just enough to keep 4.5:1 where
    // the glass and a control's faint fill lie over a white page (the accent itself gives 2.9:1).
    readonly property color accentText: Qt.rgba(accent.r + (1 - accent.r) * 0.44, accent.g + (1 - accent.g) * 0.44,
                                                accent.b + (1 - accent.b) * 0.44, 1)
    readonly property color textPrimary: "white"
    readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.82)
    readonly property color textTertiary: Qt.rgba(1, 1, 1, 0.66)
    // Amber for a caution, and the state of a permission: allowed, or still missing.
    readonly property color warning: Qt.rgba(0.98, 0.74, 0.34, 1)
    readonly property color granted: "#34c759"
    readonly property color missing: "#ff3b30"
}
