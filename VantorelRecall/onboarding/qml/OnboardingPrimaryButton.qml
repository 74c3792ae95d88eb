import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Onboarding

// The stage's main button: an accent capsule, brighter with a glow while it is the key action.
Button {
    id: button

    property bool isKeyAction: false

    implicitHeight: 34
    leftPadding: 20
    rightPadding: 20
    scale: down ? 0.96 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    Accessible.name: text

    contentItem: Text {
        text: button.text
        color: "white"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        // The key action stands out by its glow more than by its fill: over the glow, a fill above
        // 0.78 leaves the white label under 4.5:1.
        color: Qt.rgba(RecallChromePalette.accent.r, RecallChromePalette.accent.g, RecallChromePalette.accent.b,
                       button.down ? 0.66 : (button.isKeyAction ? 0.78 : 0.74))
        Behavior on color { ColorAnimation { duration: 240; easing.type: Easing.OutCubic } }
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: parent.radius
            color: RecallChromePalette.accent
            opacity: button.isKeyAction ? 0.38 : 0
            Behavior on opacity { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
        }
    }
}
