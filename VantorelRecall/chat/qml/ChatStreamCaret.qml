import QtQuick

// The blinking bar at the end of a reply while it streams.
Item {
    id: caret

    property bool on: true

    implicitWidth: 7
    implicitHeight: 6
    opacity: on ? 1 : 0.25
    Behavior on opacity { NumberAnimation { duration: 700; easing.type: Easing.InOutQuad } }

    // The glow: a soft halo in the accent.
    Rectangle {
        anchors.centerIn: bar
        width: bar.width + 8
        height: bar.height + 8
        radius: height / 2
        color: ChatPalette.withAlpha(ChatPalette.accent, caret.on ? 0.35 : 0.08)
    }
    Rectangle {
        id: bar
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 2
        radius: 1
        color: ChatPalette.accent
    }
    Timer {
        interval: 700
        repeat: true
        running: caret.visible
        onTriggered: caret.on = !caret.on
    }
}
