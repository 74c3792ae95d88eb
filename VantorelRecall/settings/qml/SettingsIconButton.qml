import QtQuick
import QtQuick.Controls.Basic

// An icon-only button, 28 by 28, with its help text as tooltip and accessible name.
AbstractButton {
    id: button
    property string glyph: ""
    property string help: ""
    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: button.help
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: Text {
        text: button.glyph
        color: SettingsPalette.secondaryLabel
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 7
        color: button.hovered ? SettingsPalette.controlHover : SettingsPalette.controlFill
        border.color: SettingsPalette.controlStroke
    }
}
