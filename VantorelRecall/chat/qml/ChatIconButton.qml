import QtQuick

// The title bar's square symbol button.
ChatPressButton {
    id: button

    property string symbol: ""

    implicitWidth: 28
    implicitHeight: 28
    contentItem: Rectangle {
        radius: 7
        color: button.hovered ? Qt.rgba(1, 1, 1, 0.075) : "transparent"
        ChatSymbol {
            anchors.centerIn: parent
            name: button.symbol
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: button.hovered ? ChatPalette.label : ChatPalette.secondary
        }
    }
}
