import QtQuick
import Vantorel.Chrome

// The title bar's square symbol button.
ChatPressButton {
    id: button

    property string symbol: ""

    implicitWidth: 28
    implicitHeight: 28
    contentItem: Rectangle {
        radius: 7
        color: button.hovered ? Qt.rgba(1, 1, 1, 0.075) : "transparent"
        RecallSymbol {
            anchors.centerIn: parent
            name: button.symbol
            pointSize: 11
            color: button.hovered ? ChatPalette.label : ChatPalette.secondary
        }
    }
}
