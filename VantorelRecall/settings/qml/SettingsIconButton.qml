import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome

// A symbol-only button of the settings window, 28 by 28, with its help text as tooltip and
// accessible name; the press feedback is the chrome's.
AbstractButton {
    id: button
    property string symbol: ""
    property string help: ""
    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: button.help
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: RecallGlassPressStyle {
        pressed: button.pressed
        RecallSymbol {
            anchors.centerIn: parent
            name: button.symbol
            pointSize: 11
            color: button.hovered ? SettingsPalette.label : SettingsPalette.secondaryLabel
        }
    }
    background: Rectangle {
        radius: 7
        color: button.hovered ? SettingsPalette.controlFill : "transparent"
    }
}
