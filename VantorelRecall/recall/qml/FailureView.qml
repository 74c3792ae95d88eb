import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Recall

// The card shown when the timeline could not be opened: fixed wording, the failure's own
// message (selectable) and, when the host can retry, "Try Again".
Item {
    id: root

    property string message: ""
    property bool canReload: false
    signal reload()

    // Gives "Try Again" the keyboard as Tab would, so that Return or Space press it; false when
    // the card has no such button to give it to.
    function takeKeyboard(): bool {
        if (!root.visible || !root.canReload) return false
        tryAgain.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    Rectangle {
        id: card
        anchors.centerIn: parent
        implicitWidth: column.implicitWidth + 56
        implicitHeight: column.implicitHeight + 56
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.66)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)

        ColumnLayout {
            id: column
            x: 28
            y: 28
            spacing: 16
            RowLayout {
                spacing: 9
                RecallSymbol {
                    name: "exclamationmark.triangle"
                    color: RecallPalette.ray
                    pointSize: 12
                }
                Text {
                    text: qsTr("LOCAL SERVICE UNAVAILABLE")
                    textFormat: Text.PlainText
                    color: RecallPalette.ray
                    font.family: "monospace"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                }
            }
            Text {
                text: qsTr("Couldn\u2019t open your memory")
                textFormat: Text.PlainText
                color: RecallPalette.textPrimary
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Text {
                text: qsTr("The local Vantorel daemon failed to start.")
                textFormat: Text.PlainText
                color: RecallPalette.textSecondary
                font.pixelSize: 13
            }
            TextEdit {
                objectName: "failureMessage"
                text: root.message
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: RecallPalette.textSecondary
                font.family: "monospace"
                font.pixelSize: 11
                Layout.maximumWidth: 460
                Layout.preferredWidth: Math.min(460, implicitWidth)
            }
            RowLayout {
                visible: root.canReload
                Item { Layout.fillWidth: true }
                RecallCapsuleButton {
                    id: tryAgain
                    objectName: "tryAgainButton"
                    text: qsTr("Try Again")
                    onClicked: root.reload()
                }
            }
        }
    }
}
