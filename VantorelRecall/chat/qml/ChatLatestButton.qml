import QtQuick
import Vantorel.Chrome
import QtQuick.Controls.Basic

// Jumps back to the newest response while the transcript is scrolled away from it.
AbstractButton {
    id: button

    objectName: "chat-jump-to-latest"
    hoverEnabled: true
    padding: 0
    implicitWidth: label.implicitWidth + 24
    implicitHeight: Math.max(32, label.implicitHeight)
    Accessible.name: "Jump to the latest response"
    ToolTip.visible: hovered
    ToolTip.text: "Jump to the latest response"
    ToolTip.delay: 600

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.78)
        border.width: 1
        border.color: ChatPalette.withAlpha(ChatPalette.accent, 0.48)
    }
    // A child of the button rather than its content item, which without padding would take the
    // same place.
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        RecallSymbol { name: "arrow.down"; pointSize: 13; color: "white" }
        Text { text: "Latest"; font.pixelSize: 13; font.weight: Font.Bold; color: "white" }
    }
}
