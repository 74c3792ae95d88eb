import QtQuick
import QtQuick.Controls.Basic

// The settings pages' small on/off switch: the accent track when on, a dim one when off.
Switch {
    id: control
    opacity: enabled ? 1 : 0.45
    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 9
        color: control.checked ? SettingsPalette.accent : Qt.rgba(1, 1, 1, 0.16)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
