import QtQuick
import Vantorel.Onboarding

// A small symbol and up to two lines of text in one tone.
Row {
    id: hint

    property string text: ""
    property string symbol: ""
    property color tone: OnboardingPalette.textTertiary
    property real maximumWidth: 360

    spacing: 6
    OnboardingSymbol { name: hint.symbol; size: 12; color: hint.tone; y: 2 }
    Text {
        width: Math.min(implicitWidth, hint.maximumWidth - 18)
        text: hint.text
        textFormat: Text.PlainText
        color: hint.tone
        font.pixelSize: 12
        font.weight: Font.Medium
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        Behavior on text { PropertyAnimation { duration: 0 } }
    }
}
