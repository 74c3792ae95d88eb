pragma ComponentBehavior: Bound
import QtQuick
import Vantorel.Settings

// The composition bar: one segment per storageSegmentEntry, 1.5 apart, each at least 3 wide.
Item {
    id: bar
    property var segments: []
    property string accessibleText: ""
    implicitHeight: 9
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: bar.accessibleText
    readonly property real space: Math.max(0, width - 1.5 * Math.max(segments.length - 1, 0))

    Rectangle {
        anchors.fill: parent
        radius: 3
        visible: bar.segments.length === 0
        color: Qt.rgba(1, 1, 1, 0.06)
    }
    Row {
        spacing: 1.5
        height: parent.height
        Repeater {
            model: bar.segments
            delegate: Rectangle {
                required property storageSegmentEntry modelData
                height: bar.height
                width: Math.max(3, bar.space * modelData.share)
                radius: 3
                color: SettingsPalette.segmentColor(modelData.id)
            }
        }
    }
}
