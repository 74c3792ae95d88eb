import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Timeline

// The strip of application runs under the fixed playhead: the content point at the playhead
// sits at the centre, a click selects the time under the pointer, and the hint line below.
Item {
    id: root

    property TimelineTrackModel model: null
    property bool isZooming: false
    property color playheadColor: "#ffb35c"

    readonly property real segmentHeight: model ? model.segmentHeight : 48
    // The playhead's time, and as the readout words it: what a screen reader reads of the
    // timeline.
    property real playheadMs: 0
    property string playheadText: ""

    // The arrow keys while the timeline has the keyboard, and a screen reader's decrease and
    // increase of it: the moment before or after the shown one.
    signal stepOlder()
    signal stepNewer()

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 9

        // Tab reaches it; a click leaves the keyboard where it was.
        Item {
            id: track
            objectName: "timelineTrack"
            width: parent.width
            height: root.segmentHeight + 20
            clip: true
            activeFocusOnTab: true
            enabled: !root.isZooming
            readonly property real value: root.playheadMs
            readonly property real from: root.model ? root.model.oldestMs : 0
            readonly property real to: root.model ? root.model.newestMs : 0
            readonly property string valueText: root.playheadText
            Accessible.role: Accessible.Slider
            Accessible.name: qsTr("Timeline")
            Accessible.onDecreaseAction: root.stepOlder()
            Accessible.onIncreaseAction: root.stepNewer()
            Keys.onLeftPressed: root.stepOlder()
            Keys.onRightPressed: root.stepNewer()

            readonly property real playheadX: root.model ? root.model.playheadX : 0

            onWidthChanged: if (root.model) root.model.viewportWidth = width
            Component.onCompleted: if (root.model) root.model.viewportWidth = width

            Item {
                id: content
                x: track.width / 2 - track.playheadX
                y: 6
                width: root.model ? root.model.contentWidth : 0
                height: 56

                MouseArea {
                    width: parent.width
                    height: root.segmentHeight
                    onClicked: (mouse) => { if (root.model) root.model.selectAt(mouse.x) }
                }

                Repeater {
                    model: root.model ? root.model.runRows : null
                    delegate: AppUsageSegment {
                        required property timelineRunRow row
                        run: row
                        x: row.centerX - width / 2
                        y: 28 - height / 2
                    }
                }

                Repeater {
                    model: root.model ? root.model.favoriteRows : null
                    delegate: Text {
                        required property timelineFavoriteRow row
                        text: "\u2605"
                        color: "white"
                        font.pixelSize: 7
                        font.bold: true
                        x: row.x - width / 2
                        y: 2 - height / 2
                    }
                }
            }

            Rectangle {
                objectName: "timelinePlayhead"
                width: 2
                height: root.segmentHeight + 10
                x: track.width / 2 - 1
                y: (track.height - height) / 2
                color: root.playheadColor
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 7
            Text {
                text: "\u2194"
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                font.pixelSize: 10
                font.weight: Font.Medium
            }
            Text {
                text: qsTr("Drag to zoom · Swipe to travel · Esc to close")
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                font.pixelSize: 10
                font.weight: Font.Medium
            }
        }
    }
}
