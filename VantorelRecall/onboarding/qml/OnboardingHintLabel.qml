import QtQuick
import Vantorel.Chrome
import Vantorel.Onboarding

// A small symbol and up to two lines of text in one HotKeyHintTone.
Row {
    id: hint

    property string text: ""
    property string symbol: ""
    property int tone: HotKeyHintTone.Tertiary
    property real maximumWidth: 360
    readonly property color toneColor: {
        switch (tone) {
        case HotKeyHintTone.Accent: return RecallChromePalette.accent
        case HotKeyHintTone.Success: return Qt.rgba(1, 1, 1, 0.9)
        case HotKeyHintTone.Warning: return RecallChromePalette.warning
        default: return RecallChromePalette.textTertiary
        }
    }

    spacing: 6
    RecallSymbol { name: hint.symbol; pointSize: 12; color: hint.toneColor; y: 2 }
    Text {
        width: Math.min(implicitWidth, hint.maximumWidth - 18)
        text: hint.text
        textFormat: Text.PlainText
        color: hint.toneColor
        font.pixelSize: 12
        font.weight: Font.Medium
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        Behavior on text { PropertyAnimation { duration: 0 } }
    }
}
