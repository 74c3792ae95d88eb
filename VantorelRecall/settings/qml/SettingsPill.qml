import QtQuick
import Vantorel.Settings

// A small rounded label in a SettingsTone.
Rectangle {
    id: pill
    property string text: ""
    property int tone: SettingsTone.Neutral
    readonly property color toneColor: SettingsPalette.toneColor(tone)
    implicitWidth: label.implicitWidth + 14
    implicitHeight: 18
    radius: 9
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.16)
    Accessible.role: Accessible.StaticText
    Accessible.name: pill.text
    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        color: pill.toneColor
        font.pixelSize: SettingsPalette.pillSize
        font.weight: Font.DemiBold
    }
}
