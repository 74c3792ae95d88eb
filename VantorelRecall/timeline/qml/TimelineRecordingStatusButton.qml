import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Timeline

// The capture-status capsule: a coloured dot and the state, and a click that pauses or resumes.
// recordingState is a RecordingState: Unknown while no status has been read.
RecallGlass {
    id: root

    property int recordingState: RecordingState.Unknown
    property bool isChanging: false
    signal toggled()

    readonly property timelineRecordingStatus status: TimelineChromeValues.recordingStatus(recordingState, isChanging)
    readonly property color indicatorColor: {
        switch (status.indicator) {
        case RecordingIndicator.Paused: return Qt.rgba(1, 1, 1, 0.48)
        case RecordingIndicator.Waiting: return "#ff9f0a"
        case RecordingIndicator.Pausing: return "#ff9f0a"
        case RecordingIndicator.Recording: return "#ff453a"
        case RecordingIndicator.Failed: return Qt.rgba(1, 0.271, 0.227, 0.8)
        default: return Qt.rgba(0.6, 0.6, 0.63, 0.55)
        }
    }

    shape: RecallGlassShape.Capsule

    AbstractButton {
        id: button
        enabled: root.status.enabled
        implicitHeight: 40
        implicitWidth: contentItem.implicitWidth + 24
        onClicked: root.toggled()
        Accessible.name: qsTr("Capture status")
        Accessible.description: root.status.help
        ToolTip.visible: hovered
        ToolTip.text: root.status.help
        scale: pressed ? 0.96 : 1
        opacity: pressed ? 0.82 : 1
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }

        contentItem: Row {
            spacing: 7
            leftPadding: 12
            rightPadding: 12
            Rectangle {
                width: 6
                height: 6
                radius: 3
                anchors.verticalCenter: parent.verticalCenter
                color: root.indicatorColor
                border.width: root.status.glows ? 2 : 0
                border.color: Qt.rgba(root.indicatorColor.r, root.indicatorColor.g, root.indicatorColor.b, 0.4)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.status.label
                color: Qt.rgba(1, 1, 1, 0.78)
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
        background: Item {}
    }
}
