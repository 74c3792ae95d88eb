import QtQuick
import Vantorel.Chrome
import Vantorel.Chat

// The chat over the recall overlay: a dimmed scrim over everything and, centred on it, the chat
// window at its fixed size on a glass surface with a drop shadow (on a screen too small for that
// size, as wide or as high as the screen, so none of it is cut). A click on the scrim closes the
// chat, and nothing behind it answers the pointer; clicks inside the window stay there and give
// it the keyboard, whose Tab goes round the window's controls alone. The host shows it while its
// chat is presented, creates it anew each time, and handles `close` and `openMoment`.
FocusScope {
    id: overlay

    readonly property bool keepsTabInside: true
    readonly property bool takesTabFromOutside: true

    property var model: null
    property ChatThumbnailLoader thumbnailLoader: null
    property bool canOpenMoment: true
    signal close()
    signal openMoment(string momentID)

    implicitWidth: 960
    implicitHeight: 660

    Rectangle {
        objectName: "chat-scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.42)
        // It takes the pointer's hover as well as its clicks, so that nothing behind the chat
        // lights up or shows its tip over the window.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onClicked: overlay.close()
        }
    }

    Item {
        id: framed
        anchors.centerIn: parent
        width: Math.min(overlay.implicitWidth, overlay.width)
        height: Math.min(overlay.implicitHeight, overlay.height)

        // The drop shadow: soft layers below and around the window, offset 12 downwards.
        Repeater {
            model: 6
            Rectangle {
                required property int index
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 12
                width: framed.width + index * 9
                height: framed.height + index * 9
                radius: 14 + index * 4.5
                color: Qt.rgba(0, 0, 0, 0.35 / 6)
            }
        }
        // Clicks inside the window never reach the scrim.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onPressed: overlay.forceActiveFocus(Qt.MouseFocusReason)
        }
        RecallGlass {
            anchors.fill: parent
            shape: RecallGlassShape.Rounded
            cornerRadius: 14
        }
        VantorelChatView {
            objectName: "chat-window"
            anchors.fill: parent
            model: overlay.model
            thumbnailLoader: overlay.thumbnailLoader
            canOpenMoment: overlay.canOpenMoment
            fillsAvailableSpace: false
            onClose: overlay.close()
            onOpenMoment: id => overlay.openMoment(id)
        }
    }
}
