import QtQuick
import QtQuick.Controls
import Vantorel.Chrome

// The secondary button of the onboarding window: a faint capsule with soft text.
Button {
    id: button

    property string symbol: ""
    // The text's and the symbol's colour, dimmer while pressed.
    readonly property color labelColor: Qt.rgba(1, 1, 1, down ? 0.55 : 0.78)

    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    scale: down ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    Accessible.name: text

    contentItem: Row {
        spacing: 5
        RecallSymbol {
            visible: button.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 12
            color: button.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.labelColor
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(1, 1, 1, button.down ? 0.05 : 0.08)
    }
}
