import QtQuick
import QtQuick.Controls.Basic

// The settings pages' button: "standard", "prominent" (the call to action) or "destructive".
Button {
    id: button
    property string kind: "standard"
    Accessible.name: button.text
    font.pixelSize: 12
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.45
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.kind === "destructive" ? SettingsPalette.danger : SettingsPalette.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 26
        implicitWidth: 64
        radius: 7
        color: button.kind === "prominent" ? SettingsPalette.accent
             : button.hovered ? SettingsPalette.controlHover : SettingsPalette.controlFill
        border.color: SettingsPalette.controlStroke
    }
}
