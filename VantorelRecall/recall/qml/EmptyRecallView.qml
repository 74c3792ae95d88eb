import QtQuick
import QtQuick.Layouts
import Vantorel.Recall

// The card shown while there is no moment to show yet.
Item {
    id: root

    property bool isProcessing: false

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    Rectangle {
        id: card
        anchors.centerIn: parent
        implicitWidth: column.implicitWidth + 56
        implicitHeight: column.implicitHeight + 56
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.58)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)

        ColumnLayout {
            id: column
            x: 28
            y: 28
            spacing: 16
            RowLayout {
                spacing: 9
                Rectangle { implicitWidth: 18; implicitHeight: 2; color: RecallPalette.ray }
                Text {
                    objectName: "emptyEyebrow"
                    text: root.isProcessing ? qsTr("PREPARING FIRST MOMENT") : qsTr("CAPTURE IS READY")
                    textFormat: Text.PlainText
                    color: RecallPalette.ray
                    font.family: "monospace"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.1
                }
            }
            Text {
                objectName: "emptyTitle"
                text: root.isProcessing ? qsTr("The first moments are being prepared") : qsTr("Your day begins here")
                textFormat: Text.PlainText
                color: RecallPalette.textPrimary
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Text {
                text: root.isProcessing ? qsTr("Keep Vantorel running for a moment.")
                                        : qsTr("Vantorel is capturing automatically. Your first screen will appear shortly.")
                textFormat: Text.PlainText
                color: RecallPalette.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                Layout.maximumWidth: 420
            }
        }
    }
}
