import QtQuick
import Vantorel.Chat

// Three pulsing dots, the phase ("Thinking", "Working" or what the reply waits for) and the elapsed seconds, shown while a
// reply runs and no text has arrived yet.
Row {
    id: indicator

    // The reply's progress.
    property chatProgressRow progress
    property real phase

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: progress.detail !== "" ? progress.title + " " + progress.detail : progress.title

    function dotOpacity(index) {
        const distance = Math.abs(phase - index)
        return distance > 1 ? 0.25 : 0.25 + 0.75 * (1 - distance)
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: 4
                height: 4
                radius: 2
                color: ChatPalette.accent
                opacity: indicator.dotOpacity(index)
            }
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: indicator.progress.title
        font.pixelSize: 12
        font.weight: Font.Medium
        color: ChatPalette.secondary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: indicator.progress.detail
        font.pixelSize: 11
        font.family: "monospace"
        color: ChatPalette.tertiary
    }

    NumberAnimation on phase {
        from: 0
        to: 3
        duration: 1200
        loops: Animation.Infinite
        running: indicator.visible
    }
}
