import QtQuick
import Vantorel.Chrome
import Vantorel.Chat

// One stored conversation in the sidebar: the selection bar, the title, when it last changed and
// how many messages it holds; while the pointer is over it or the keyboard is on it or on the
// button, a delete button, which Tab reaches next.
ChatPressButton {
    id: row

    // A row of the chat model's `conversations`.
    property chatConversationEntry conversation
    property bool isSelected: false
    signal select()
    signal deleteConversation()

    implicitHeight: contentItem.childrenRect.height + 14
    Accessible.name: conversation.title
    Accessible.description: row.conversation.timestamp + " \u00b7 " + row.conversation.messageCount
    property bool deleteHasFocus: false
    readonly property bool showsDelete: hovered || activeFocus || deleteHasFocus
    onClicked: select()

    contentItem: Rectangle {
        radius: 7
        color: row.isSelected ? Qt.rgba(1, 1, 1, 0.085) : row.hovered ? Qt.rgba(1, 1, 1, 0.045) : "transparent"

        Row {
            x: 6
            y: 7
            width: parent.width - 12
            spacing: 8
            Rectangle {
                width: 2
                height: 28
                radius: 1
                color: row.isSelected ? ChatPalette.accent : "transparent"
            }
            Column {
                width: parent.width - 2 - 8 - (row.showsDelete ? 20 + 8 : 0)
                spacing: 2
                Text {
                    width: parent.width
                    text: row.conversation.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: row.isSelected ? Font.DemiBold : Font.Medium
                    color: row.isSelected ? ChatPalette.label : ChatPalette.secondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    text: row.Accessible.description
                    font.pixelSize: 11
                    color: ChatPalette.tertiary
                }
            }
        }
        // Always there for a screen reader and for Tab; drawn only while the row is pointed at or
        // has the keyboard.
        ChatPressButton {
            objectName: "chat-delete-conversation"
            opacity: !row.showsDelete ? 0 : pressed ? 0.82 : 1
            onActiveFocusChanged: row.deleteHasFocus = activeFocus
            anchors.right: parent.right
            anchors.rightMargin: 6
            y: 7
            width: 20
            height: 20
            help: "Delete conversation"
            onClicked: row.deleteConversation()
            contentItem: Item {
                RecallSymbol {
                    anchors.centerIn: parent
                    name: "trash"
                    pointSize: 10
                    color: ChatPalette.tertiary
                }
            }
        }
    }
}
