import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chat

// How much of the model's context window the last turn used: a short bar and the compact
// counts, coral from 75 % on.
Row {
    id: meter

    // The chat model's `contextUsage`.
    property chatUsageMeter usage
    readonly property bool isTight: usage.isTight
    readonly property real fraction: usage.fraction

    spacing: 6
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Context window"
    Accessible.description: usage.percentUsed + " percent used"

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 4
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.1)
        }
        Rectangle {
            objectName: "context-meter-fill"
            width: Math.max(44 * meter.fraction, 2)
            height: 4
            radius: 2
            color: meter.isTight ? ChatPalette.coral : ChatPalette.withAlpha(ChatPalette.accent, 0.75)
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: meter.usage.shortLabel
        font.pixelSize: 10
        font.weight: Font.Medium
        font.family: "monospace"
        color: meter.isTight ? ChatPalette.coral : ChatPalette.tertiary
        Accessible.ignored: true
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: meter.usage.helpText
    ToolTip.delay: 600
}
