pragma Singleton
import QtQuick

// The fixed dark palette of the chrome.
QtObject {
    // Stands in for the ultra-thin material: a faint light veil over the dark tint.
    readonly property color glassMaterial: Qt.rgba(0.62, 0.62, 0.66, 0.16)
    readonly property color placeholderSymbol: Qt.rgba(1, 1, 1, 0.28)
}
