import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome

// The strip under the query bar that says why recording is not running and offers to retry.
RecallGlass {
    id: banner

    property string message
    // The widest it may be: its 520 points, or less where the screen is narrower.
    property real maximumWidth: 520
    readonly property real widthLimit: Math.min(520, maximumWidth)
    // The most lines of the message it shows; its tooltip and its accessible name have the whole.
    property int maximumLines: 3
    signal retry()

    shape: RecallGlassShape.Rounded
    cornerRadius: 8
    implicitWidth: Math.min(widthLimit, row.implicitWidth + 28)
    implicitHeight: row.implicitHeight + 18
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: banner.message

    Row {
        id: row
        x: 14
        y: 9
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "⚠"
            textFormat: Text.PlainText
            color: "yellow"
            font.pixelSize: 12
        }
        Text {
            objectName: "failureMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, banner.widthLimit - 28 - 20 - retryButton.implicitWidth - 12))
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: banner.maximumLines
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.88)
        }
        AbstractButton {
            id: retryButton
            objectName: "retryButton"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: contentItem.implicitWidth + 20
            implicitHeight: contentItem.implicitHeight + 10
            Accessible.name: "Retry"
            onClicked: banner.retry()
            contentItem: Text {
                text: "Retry"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: "white"
            }
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.12)
            }
        }
    }
}
