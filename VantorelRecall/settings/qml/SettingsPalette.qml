pragma Singleton
import QtQuick
import Vantorel.Chrome
import Vantorel.Settings

// The settings surface's fixed dark palette and type sizes.
QtObject {
    // The recall screen's accent, so the settings follow any change of it.
    readonly property color accent: RecallChromePalette.accent
    readonly property color panel: Qt.rgba(0.055, 0.052, 0.06, 1)
    readonly property color sidebar: Qt.rgba(0, 0, 0, 0.24)
    readonly property color label: Qt.rgba(1, 1, 1, 0.94)
    readonly property color secondaryLabel: Qt.rgba(1, 1, 1, 0.6)
    // The faintest text (section titles, footnotes, captions, placeholders): at 0.5 it keeps
    // 4.5:1 on the panel, its cards and a field's fill (0.4 gave 3.6:1 to 3.8:1).
    readonly property color tertiaryLabel: Qt.rgba(1, 1, 1, 0.5)
    readonly property color cardFill: Qt.rgba(1, 1, 1, 0.042)
    readonly property color cardStroke: Qt.rgba(1, 1, 1, 0.07)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.055)
    readonly property color controlFill: Qt.rgba(1, 1, 1, 0.075)
    readonly property color controlHover: Qt.rgba(1, 1, 1, 0.115)
    readonly property color controlStroke: Qt.rgba(1, 1, 1, 0.085)
    readonly property color positive: Qt.rgba(0.4, 0.83, 0.55, 1)
    readonly property color warning: Qt.rgba(0.98, 0.74, 0.34, 1)
    readonly property color danger: Qt.rgba(1, 0.42, 0.34, 1)

    readonly property real pageTitleSize: 21
    readonly property real sectionTitleSize: 11
    readonly property real rowTitleSize: 13
    readonly property real rowSubtitleSize: 11
    readonly property real bodySize: 12
    readonly property real captionSize: 11
    readonly property real pillSize: 10.5
    readonly property real statSize: 19

    // The storage segments' fills: memories, models and runtime in falling strength of the accent.
    function segmentColor(kind: int): color {
        const strength = kind === StorageSegmentKind.Models ? 0.58 : kind === StorageSegmentKind.Runtime ? 0.32 : 1.0
        return Qt.rgba(accent.r, accent.g, accent.b, strength)
    }

    // The colour of a SettingsTone.
    function toneColor(tone: int): color {
        return tone === SettingsTone.Positive ? positive : tone === SettingsTone.Warning ? warning
             : tone === SettingsTone.Danger ? danger : secondaryLabel
    }
}
