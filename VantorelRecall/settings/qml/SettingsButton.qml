import QtQuick
import QtQuick.Controls.Basic

// The settings pages' button: standard, prominent (the call to action) or destructive.
Button {
    id: button
    enum Kind { Standard, Prominent, Destructive }
    property int kind: SettingsButton.Standard
    readonly property color accent: SettingsPalette.accent
    readonly property color danger: SettingsPalette.danger
    Accessible.name: button.text
    font.pixelSize: 12
    font.weight: Font.Medium
    leftPadding: 11
    rightPadding: 11
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 26
    opacity: enabled ? 1 : 0.42
    scale: pressed ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.kind === SettingsButton.Destructive ? SettingsPalette.danger
             : button.kind === SettingsButton.Prominent ? "white" : SettingsPalette.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 26
        radius: 6
        // The call to action's fill keeps its white label at 4.5:1 (the opaque accent gives 3.7:1).
        color: button.kind === SettingsButton.Prominent ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, button.hovered ? 0.86 : 0.8)
             : button.kind === SettingsButton.Destructive ? (button.hovered ? Qt.rgba(button.danger.r, button.danger.g, button.danger.b, 0.16) : Qt.rgba(1, 1, 1, 0.05))
             : button.hovered ? SettingsPalette.controlHover : SettingsPalette.controlFill
        border.width: button.kind === SettingsButton.Prominent ? 0 : 1
        border.color: button.kind === SettingsButton.Destructive ? Qt.rgba(button.danger.r, button.danger.g, button.danger.b, 0.35)
                    : SettingsPalette.controlStroke
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
}
