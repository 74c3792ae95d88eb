import QtQuick

// A small padlock drawn in the secondary label colour.
Item {
    implicitWidth: 9
    implicitHeight: 11
    Rectangle {
        x: 1.5
        width: 6
        height: 7
        radius: 3
        color: "transparent"
        border.width: 1.4
        border.color: SettingsPalette.secondaryLabel
    }
    Rectangle {
        y: 4.5
        width: 9
        height: 6.5
        radius: 1.5
        color: SettingsPalette.secondaryLabel
    }
}
