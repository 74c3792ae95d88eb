pragma ComponentBehavior: Bound
import QtQuick
import Vantorel.Settings

// The composition bar of `figures`: one segment per storageSegmentEntry, the figures' gap apart,
// each as wide as the figures say.
Item {
    id: bar
    property storageFigures figures
    implicitHeight: 9
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: bar.figures.segmentsText

    Rectangle {
        anchors.fill: parent
        radius: 3
        visible: bar.figures.segments.length === 0
        color: Qt.rgba(1, 1, 1, 0.06)
    }
    Row {
        spacing: bar.figures.segmentGap
        height: parent.height
        Repeater {
            model: bar.figures.segments
            delegate: Rectangle {
                required property storageSegmentEntry modelData
                required property int index
                height: bar.height
                width: bar.figures.segmentWidth(index, bar.width)
                radius: 3
                color: SettingsPalette.segmentColor(modelData.kind)
            }
        }
    }
}
