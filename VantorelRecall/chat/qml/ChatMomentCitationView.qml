import QtQuick
import Vantorel.Chrome
import QtQuick.Controls.Basic
import Vantorel.Chat

// A cited moment: its thumbnail with the citation's label over it; a click opens the moment.
// Without a loader, or when the thumbnail cannot be loaded, it says "Screenshot unavailable"; a
// moment no longer in the history says so and does not open.
AbstractButton {
    id: card

    property string label: ""
    property string momentID: ""
    property ChatThumbnailLoader thumbnailLoader: null
    property bool canOpenMoment: false
    property bool isGone: false
    // The card's rim: the picture and its shade keep within its rounded corners.
    readonly property real rimRadius: 10
    signal openMoment(string momentID)

    enabled: canOpenMoment && !isGone
    hoverEnabled: true
    padding: 0
    implicitWidth: 440
    implicitHeight: width * 9 / 16
    Accessible.name: "Open captured moment: " + (label !== "" ? label : "Screenshot")
    Accessible.description: isGone ? unavailable.text : ""
    ToolTip.visible: hovered && !isGone
    ToolTip.text: "Open this captured moment"
    ToolTip.delay: 600
    onClicked: openMoment(momentID)

    background: Rectangle {
        radius: card.rimRadius
        color: Qt.rgba(1, 1, 1, 0.04)
    }
    // A child of the card rather than its content item, which without padding would take the
    // same place.
    Item {
        anchors.fill: parent
        clip: true
        ChatMomentThumbnail {
            id: thumbnail
            objectName: "citation-thumbnail"
            anchors.fill: parent
            // A thumbnail kept from before the moment went is not shown for it.
            visible: !card.isGone
            radius: card.rimRadius
            momentID: card.momentID
            loader: card.thumbnailLoader
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            visible: card.isGone || (thumbnail.loadFinished && !thumbnail.hasImage)
            RecallSymbol { name: "photo"; pointSize: 13; color: ChatPalette.secondary }
            Text {
                id: unavailable
                objectName: "citation-unavailable"
                text: card.isGone ? "No longer in history" : "Screenshot unavailable"
                font.pixelSize: 13
                color: ChatPalette.secondary
            }
        }
        RecallActivityIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: !thumbnail.loadFinished && !card.isGone
            running: visible
            color: ChatPalette.accent
        }
        Rectangle {
            anchors.fill: parent
            radius: card.rimRadius
            gradient: Gradient {
                GradientStop { position: 0.5; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.82) }
            }
        }
        Text {
            anchors.left: parent.left
            anchors.right: arrow.left
            anchors.bottom: parent.bottom
            anchors.margins: 12
            anchors.rightMargin: 8
            text: card.label !== "" ? card.label : "Captured moment"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Bold
            color: "white"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        RecallSymbol {
            id: arrow
            visible: !card.isGone
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            name: "arrow.up.right"
            pointSize: 13
            color: "white"
        }
        // The rim, over the picture.
        Rectangle {
            anchors.fill: parent
            radius: card.rimRadius
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.10)
        }
    }
}
