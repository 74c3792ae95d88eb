import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Recall

// The speech heard near the shown moment, at most three lines, with a play control when the
// moment has audio. Nothing at all without text.
Item {
    id: root

    property string text: ""
    property bool canPlay: false
    property bool isPlaying: false
    property bool isBuffering: false
    property string help: ""
    signal toggleAudio()

    visible: text !== ""
    implicitHeight: visible ? card.height : 0

    Rectangle {
        id: card
        width: Math.min(760, root.width)
        height: row.implicitHeight + 20
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 8
        color: RecallChromePalette.glassTint
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)

        Row {
            id: row
            x: 10
            y: 10
            width: card.width - 24
            spacing: 12
            RecallPressButton {
                id: play
                objectName: "captionPlayButton"
                visible: root.canPlay
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: root.help
                ToolTip.visible: hovered
                ToolTip.text: root.help
                onClicked: root.toggleAudio()
                contentItem: Rectangle {
                    radius: 15
                    color: Qt.rgba(RecallPalette.ray.r, RecallPalette.ray.g, RecallPalette.ray.b, 0.92)
                    RecallActivityIndicator {
                        anchors.centerIn: parent
                        visible: root.isBuffering
                        running: visible
                        width: 18
                        height: 18
                    }
                    RecallSymbol {
                        anchors.centerIn: parent
                        visible: !root.isBuffering
                        name: root.isPlaying ? "pause.fill" : "play.fill"
                        color: "white"
                        pointSize: 13
                    }
                }
            }
            TextEdit {
                objectName: "captionText"
                width: row.width - (play.visible ? play.width + row.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pixelSize: 14
                font.weight: Font.Medium
                // At most three lines are shown.
                clip: true
                height: Math.min(implicitHeight, 3 * font.pixelSize * 1.3)
            }
        }
    }
}
