import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Timeline

// One run of the track: an application run in its colour with its name and duration when wide
// enough, or a thin grey idle run; the tooltip names the run and its length.
Item {
    id: root

    property timelineRunRow run

    readonly property bool idle: run.isIdle
    readonly property color tint: run.hasTint ? run.tint : Qt.hsla(run.colorHue, 0.55, 0.55, 1)

    width: run.drawnWidth
    height: run.drawnHeight

    Rectangle {
        anchors.fill: parent
        radius: Math.min(root.idle ? 3 : 9, width / 2, height / 2)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, root.idle ? 0.2 : 0.15)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: root.idle ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.92)
            }
            GradientStop {
                position: 1
                color: root.idle ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.62)
            }
        }
    }

    // The label keeps 8 points from the leading edge, but its name may run to just inside the
    // hairline on the trailing side: a desktop sans sets a name about a fifth wider than the face
    // these sizes were drawn for, and an 8-point trailing inset as well cut names ("Chromi…") in
    // tiles that had room for them.
    readonly property real labelInset: 8
    readonly property real nameTrailingMargin: 3
    readonly property real iconSize: 22

    Row {
        id: label
        visible: root.run.showsIcon
        anchors.verticalCenter: parent.verticalCenter
        x: root.labelInset
        spacing: 7
        AppIconView {
            objectName: "runIcon"
            size: root.iconSize
            bundleIdentifier: root.run.bundleIdentifier
            applicationName: root.run.name
        }
        Column {
            visible: root.run.showsText
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "runName"
                text: root.run.name
                color: "white"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                width: Math.max(0, root.width - root.labelInset - root.iconSize - label.spacing - root.nameTrailingMargin)
            }
            Text {
                text: root.run.durationText
                color: Qt.rgba(1, 1, 1, 0.66)
                font.pixelSize: 9
                font.weight: Font.Medium
            }
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: root.run.tooltip
}
