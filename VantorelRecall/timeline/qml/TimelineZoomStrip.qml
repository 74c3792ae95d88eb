import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Timeline

// The timeline zoom: a logarithmic track from 0.4 to 5 with a knob, dragged (130 points per
// factor e, always from the zoom at the drag's start) or stepped by the magnifier buttons.
RecallGlass {
    id: root

    property real zoom: 1
    property bool isDragging: false
    property color accent: "#ffb35c"
    property real dragOrigin: -1

    shape: RecallGlassShape.Capsule
    ToolTip.visible: hover.hovered
    ToolTip.text: qsTr("Drag left to zoom out, right to zoom in")
    HoverHandler { id: hover }

    readonly property real position: TimelineChromeValues.zoomTrackPosition(zoom)

    function step(factor) { zoom = TimelineChromeValues.zoomStepped(zoom, factor) }

    // A magnifier at either end of the track: a button of its own, so that Tab reaches it, Space
    // presses it and a screen reader's press steps the zoom as a tap does.
    component Magnifier: AbstractButton {
        id: magnifier
        property string glyph
        property string help
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        background: null
        Accessible.name: help
        contentItem: Text {
            text: magnifier.glyph
            color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }

    Behavior on zoom {
        enabled: !root.isDragging
        NumberAnimation { duration: 140; easing.type: Easing.OutQuad }
    }

    Row {
        padding: 6
        leftPadding: 12
        rightPadding: 12
        spacing: 8

        Magnifier {
            glyph: "\u2212"
            help: qsTr("Zoom out")
            onClicked: root.step(0.8)
        }
        // The track reads as a slider of the zoom; the magnifiers beside it are its keyboard.
        Item {
            objectName: "zoomTrack"
            width: 148
            height: 18
            readonly property real value: root.zoom
            readonly property real from: TimelineChromeValues.zoomMinimum
            readonly property real to: TimelineChromeValues.zoomMaximum
            Accessible.role: Accessible.Slider
            Accessible.name: qsTr("Timeline zoom")
            Accessible.onIncreaseAction: root.step(1.25)
            Accessible.onDecreaseAction: root.step(0.8)
            Rectangle {
                width: 148
                height: 5
                radius: 2.5
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(1, 1, 1, 0.12)
            }
            Rectangle {
                objectName: "zoomFill"
                width: Math.max(6, root.position * 148)
                height: 5
                radius: 2.5
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.85)
            }
            Rectangle {
                objectName: "zoomKnob"
                width: 11
                height: 11
                radius: 5.5
                color: "white"
                x: root.position * 148 - 5.5
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Magnifier {
            glyph: "+"
            help: qsTr("Zoom in")
            onClicked: root.step(1.25)
        }
    }

    DragHandler {
        target: null
        dragThreshold: 1
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: {
            if (active) {
                root.isDragging = true
                root.dragOrigin = root.zoom
            } else {
                root.dragOrigin = -1
                root.isDragging = false
            }
        }
        onTranslationChanged: if (active) root.zoom = TimelineChromeValues.zoomDragged(root.dragOrigin, translation.x)
    }
}
