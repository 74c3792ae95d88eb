import QtQuick
import Vantorel.Recall

// One outlined line of the still: the ray's tint and stroke between a dark ring outside and a
// light one inside, so the outline stands out from a still of the ray's own lightness (a
// mid-grey or a saturated red page), from a deep blue one and from a light or a dark one.
Item {
    id: box

    Rectangle {
        anchors.fill: parent
        anchors.margins: -1.5
        radius: 4.5
        color: "transparent"
        border.width: 1.5
        border.color: Qt.rgba(0, 0, 0, 0.7)
    }
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: Qt.rgba(RecallPalette.ray.r, RecallPalette.ray.g, RecallPalette.ray.b, 0.16)
        border.width: 1.5
        border.color: RecallPalette.ray
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1.5
        radius: 1.5
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.7)
    }
}
