import QtQuick
import Vantorel.Chrome

// The capsule over the playhead: its time (or "NOW" while live) over its weekday and date, with
// a marker dot hanging below it.
Item {
    id: root

    property date date
    property bool isLive: true
    property color accent: "#ffb35c"
    property color textPrimary: "white"
    // The widest the capsule may be: where its second line would make it wider, that line gives
    // way and the time (or "NOW") stands alone.
    property real maximumWidth: Infinity

    readonly property string dateText: date.toLocaleDateString(Qt.locale(), "dddd, MMM d")
    // The playhead's time as a screen reader hears it: "NOW" while live, else the time and its
    // date. The readout itself reads as the eye reads it, with whichever second line shows.
    readonly property string spokenTime: isLive ? title.text : title.text + ", " + root.dateText

    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: subtitle.visible ? title.text + ", " + subtitle.text : title.text

    RecallGlass {
        id: capsule
        anchors.fill: parent
        shape: RecallGlassShape.Capsule

        Column {
            id: lines
            padding: 7
            leftPadding: 14
            rightPadding: 14
            spacing: 2
            Text {
                id: title
                anchors.horizontalCenter: parent.horizontalCenter
                // The locale's time with seconds, without the zone the long format adds.
                text: root.isLive ? qsTr("NOW") : root.date.toLocaleTimeString(
                    Qt.locale(), Qt.locale().timeFormat(Locale.LongFormat).replace(/\s*t+/, ""))
                color: root.textPrimary
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                id: subtitle
                objectName: "playheadSubtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: Math.max(title.implicitWidth, implicitWidth) + lines.leftPadding + lines.rightPadding <= root.maximumWidth
                text: root.isLive ? qsTr("Swipe right to enter history") : root.dateText
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                font.pixelSize: 10
                font.weight: Font.Medium
            }
        }
    }

    Rectangle {
        width: 5
        height: 5
        radius: 2.5
        color: root.accent
        x: (root.width - width) / 2
        y: root.height + 6 - height
    }
}
