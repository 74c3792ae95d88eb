import QtQuick
import Vantorel.Chrome

// The glass surface of every floating piece of chrome. Wrap the content in it:
//     RecallGlass { shape: RecallGlassShape.Capsule; Text { ... } }
// It takes its content's implicit size and adds no padding, frame or clipping. Layers, back to
// front: a dark tint, the material fill (no backdrop blur on X11, so the tint is dark enough to
// keep the content legible over a white still), the content, a 1-point white rim centred on the
// outline (half of it outside the bounds).
Item {
    id: root


    property int shape: RecallGlassShape.Rounded
    property real cornerRadius: 0
    default property alias content: contentLayer.data

    implicitWidth: contentLayer.childrenRect.width
    implicitHeight: contentLayer.childrenRect.height

    readonly property real outlineWidth: shape === RecallGlassShape.Circle ? Math.min(width, height) : width
    readonly property real outlineHeight: shape === RecallGlassShape.Circle ? Math.min(width, height) : height
    readonly property real outlineRadius: shape === RecallGlassShape.Rounded ? cornerRadius : Math.min(width, height) / 2

    Rectangle {
        objectName: "glassTint"
        anchors.centerIn: parent
        width: root.outlineWidth
        height: root.outlineHeight
        radius: root.outlineRadius
        color: RecallChromePalette.glassTint
        antialiasing: true
    }
    Rectangle {
        objectName: "glassMaterial"
        anchors.centerIn: parent
        width: root.outlineWidth
        height: root.outlineHeight
        radius: root.outlineRadius
        color: RecallChromePalette.glassMaterial
        antialiasing: true
    }
    Item {
        id: contentLayer
        anchors.fill: parent
    }
    Rectangle {
        objectName: "glassRim"
        anchors.centerIn: parent
        width: root.outlineWidth + 1
        height: root.outlineHeight + 1
        radius: root.outlineRadius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
        antialiasing: true
    }
}
