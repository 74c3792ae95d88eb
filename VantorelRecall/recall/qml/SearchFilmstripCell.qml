import QtQuick
import Vantorel.Chrome
import Vantorel.Recall

// One search frame: its thumbnail (or its moment's colour with a photo symbol) and its age;
// drawn larger and outlined while selected.
Item {
    id: root

    property filmstripCell cell
    property SearchFilmstripModel filmstrip: null
    property bool animates: true
    readonly property bool selected: cell.selected
    signal tapped()

    width: 132
    height: 100
    Accessible.role: Accessible.ListItem
    Accessible.name: cell.spokenName
    Accessible.selected: selected
    // A screen reader's press is a tap.
    Accessible.onPressAction: root.tapped()

    Item {
        id: box
        width: 132
        height: 82
        scale: root.selected ? 1.06 : 1
        Behavior on scale { enabled: root.animates; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

        Rectangle {
            id: frame
            anchors.fill: parent
            radius: 8
            clip: true
            color: Qt.rgba(root.cell.tint.r, root.cell.tint.g, root.cell.tint.b, 0.28)
            RecallSymbol {
                anchors.centerIn: parent
                visible: !thumbnail.hasImage
                name: "photo"
                color: Qt.rgba(1, 1, 1, 0.32)
                pointSize: 15
            }
            RecallThumbnailImage {
                id: thumbnail
                anchors.fill: parent
                momentID: root.cell.momentId
                filmstrip: root.filmstrip
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: root.selected ? 2 : 1
            border.color: root.selected ? RecallPalette.ray : Qt.rgba(1, 1, 1, 0.12)
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: box.height + 4
        text: root.cell.stamp
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, root.selected ? 0.92 : RecallChromePalette.legibleTextOpacity)
        font.pixelSize: 10
        font.weight: Font.DemiBold
    }
    TapHandler { onTapped: root.tapped() }
}
