import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Recall

// The recall views' filled button: a semibold label on the accent colour in a capsule, darker
// and slightly smaller while pressed.
AbstractButton {
    id: control

    property string symbol: ""

    font.pixelSize: 13
    font.weight: Font.DemiBold
    leftPadding: 18
    rightPadding: 18
    topPadding: 10
    bottomPadding: 10
    scale: pressed ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    Accessible.name: text

    contentItem: Row {
        spacing: 6
        RecallSymbol {
            visible: control.symbol !== ""
            name: control.symbol
            color: "white"
            pointSize: control.font.pixelSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            color: "white"
            font: control.font
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(RecallPalette.ray.r, RecallPalette.ray.g, RecallPalette.ray.b, control.pressed ? 0.68 : 0.86)
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }
}
