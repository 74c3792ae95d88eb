pragma Singleton
import QtQuick

// The colours every chat view draws with.
QtObject {
    // The recall screen's accent.
    readonly property color accent: Qt.rgba(1.0, 0.20, 0.14, 1)
    readonly property color coral: Qt.rgba(1.0, 0.38, 0.28, 1)
    readonly property color panel: Qt.rgba(0.055, 0.052, 0.06, 1)
    readonly property color sidebar: Qt.rgba(0, 0, 0, 0.24)
    readonly property color label: Qt.rgba(1, 1, 1, 0.94)
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.60)
    // The faintest text: at 0.5 it keeps 4.5:1 on the panel and on its cards (0.4 gave 3.8:1).
    readonly property color tertiary: Qt.rgba(1, 1, 1, 0.5)
    readonly property color card: Qt.rgba(1, 1, 1, 0.042)
    readonly property color cardStroke: Qt.rgba(1, 1, 1, 0.07)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.055)
    readonly property color userFill: Qt.rgba(0.62, 0.16, 0.12, 1)
    readonly property color userStroke: Qt.rgba(1.0, 0.36, 0.26, 0.38)
    readonly property color assistantFill: Qt.rgba(1, 1, 1, 0.045)
    readonly property color codeFill: Qt.rgba(0, 0, 0, 0.46)

    function withAlpha(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * alpha)
    }
}
