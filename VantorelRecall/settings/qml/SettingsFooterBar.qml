import QtQuick
import QtQuick.Layouts

// The bottom bar of a card: its content sits at the trailing end.
Item {
    id: bar
    default property alias content: line.data
    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 20

    Rectangle {
        x: 14
        width: parent.width - 14
        height: 1
        color: SettingsPalette.separator
    }
    RowLayout {
        id: line
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
