import QtQuick
import Vantorel.Recall

// An application's icon in a rounded square, or the window placeholder while none is known.
Item {
    id: root

    property string bundleIdentifier: ""
    property real size: 24

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: 0.24 * root.size
        color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
        Text {
            anchors.centerIn: parent
            text: RecallSymbols.glyph("macwindow")
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 0.46 * root.size
            font.weight: Font.Medium
        }
    }
}
