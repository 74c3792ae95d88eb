import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Onboarding

// The floating card that says how to grant one permission by hand: what to change, where the
// setting is, and which hot key brings Vantorel back. `guide` is the permission's
// permissionSettingsGuide (empty texts until one is set). `blurredBehind` is the blur of what
// the screen showed under the card when it appeared (an image; none leaves the card on its dark
// tint alone).
Item {
    id: card

    property permissionSettingsGuide guide
    property var hotKeys: null
    property var blurredBehind: null
    signal dismiss()

    width: 392
    height: 214

    BackdropImage {
        anchors.fill: parent
        visible: card.blurredBehind !== null
        Binding on image { when: card.blurredBehind !== null; value: card.blurredBehind }
        cornerRadius: 20
    }
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.62)
        border.color: Qt.rgba(1, 1, 1, 0.14)
        border.width: 1
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Qt.rgba(0.62, 0.62, 0.66, 0.08)
        }
    }

    ColumnLayout {
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 32
                height: 32
                radius: 16
                color: Qt.rgba(1, 0.23, 0.19, 0.12)
                RecallSymbol {
                    anchors.centerIn: parent
                    name: card.guide.symbol
                    pointSize: 17
                    color: RecallChromePalette.missing
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: card.guide.title
                    textFormat: Text.PlainText
                    color: RecallChromePalette.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: card.guide.instructions
                    textFormat: Text.PlainText
                    color: RecallChromePalette.textSecondary
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
            Button {
                Layout.alignment: Qt.AlignTop
                flat: true
                implicitWidth: 28
                implicitHeight: 28
                Accessible.name: "Dismiss"
                ToolTip.visible: hovered
                ToolTip.text: "Dismiss"
                background: Rectangle { radius: 14; color: Qt.rgba(1, 1, 1, 0.08) }
                contentItem: Item {
                    RecallSymbol { anchors.centerIn: parent; name: "xmark"; pointSize: 11; color: Qt.rgba(1, 1, 1, 0.72) }
                }
                onClicked: card.dismiss()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: applicationRow.implicitHeight + 24
            radius: 14
            color: Qt.rgba(1, 1, 1, 0.07)
            border.color: Qt.rgba(1, 0.23, 0.19, 0.48)
            border.width: 1
            RowLayout {
                id: applicationRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Rectangle {
                    width: 42
                    height: 42
                    radius: 10
                    color: RecallChromePalette.accent
                    Text {
                        anchors.centerIn: parent
                        text: "V"
                        color: "white"
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text { text: "Vantorel"; color: RecallChromePalette.textPrimary; font.pixelSize: 14; font.weight: Font.DemiBold }
                    Text {
                        Layout.fillWidth: true
                        text: card.guide.applicationAction
                        textFormat: Text.PlainText
                        color: RecallChromePalette.textSecondary
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                }
                RecallSymbol {
                    name: card.guide.actionIcon
                    pointSize: 16
                    color: Qt.rgba(1, 1, 1, 0.72)
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: "After granting access, press " + (card.hotKeys ? card.hotKeys.displayString : "") + " to return."
            textFormat: Text.PlainText
            color: RecallChromePalette.textSecondary
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
