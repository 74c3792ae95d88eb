import QtQuick

// A small indeterminate progress indicator: a ring of eight spokes, fading round it, that turns
// by one spoke eight times a second. It steps rather than glides on purpose: a gliding indicator
// asks for a frame every time the scene graph can draw one, and the software renderer draws
// them far faster than a screen refreshes, each a walk over the whole window's scene, so a
// search the daemon answers in seconds cost the application more the longer it took. A step
// costs one small frame.
Item {
    id: root

    property bool running: false
    property color color: "white"
    // The spoke drawn brightest, advanced on every step.
    property int step: 0

    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Working")

    Timer {
        interval: 125
        repeat: true
        running: root.running && root.visible
        onTriggered: root.step = (root.step + 1) % 8
    }

    // The spokes stay put; the ring turns as one, so a step changes a single transform.
    Item {
        id: ring
        anchors.fill: parent
        rotation: root.step * 45

        Repeater {
            model: 8
            delegate: Rectangle {
                id: tick
                required property int index
                width: Math.max(1.5, ring.width * 0.12)
                height: ring.height * 0.28
                x: (ring.width - width) / 2
                y: ring.height * 0.04
                radius: width / 2
                color: root.color
                antialiasing: true
                opacity: 0.2 + 0.8 * index / 7
                transform: Rotation {
                    origin.x: tick.width / 2
                    origin.y: ring.height / 2 - ring.height * 0.04
                    angle: tick.index * 45
                }
            }
        }
    }
}
