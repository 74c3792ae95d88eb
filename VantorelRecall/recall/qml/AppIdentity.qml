import QtQuick
import Vantorel.Chrome
import Vantorel.Recall

// The header capsule naming the shown moment's application ("Idle" without one) and its window.
RecallGlass {
    id: root

    property string applicationName: "Idle"
    property string bundleIdentifier: ""
    property string windowTitle: ""
    // No application is shown: the placeholder icon rather than the initials of "Idle".
    property bool isIdle: false

    // The icon, the gaps beside it and the capsule's ends; the texts have the rest of the width,
    // so a header that gives the capsule less than it asks for cuts them.
    readonly property real textRoom: Math.max(0, width - 7 - 24 - 9 - 12)

    shape: RecallGlassShape.Capsule
    implicitWidth: 7 + 24 + 9 + Math.max(name.implicitWidth, windowTitle !== "" ? Math.min(title.implicitWidth, 320) : 0) + 12
    implicitHeight: Math.max(40, row.implicitHeight + (windowTitle !== "" ? 12 : 0))
    Accessible.role: Accessible.StaticText
    Accessible.name: windowTitle !== "" ? applicationName + ", " + windowTitle : applicationName

    Row {
        id: row
        x: 7
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        AppIconView {
            bundleIdentifier: root.bundleIdentifier
            applicationName: root.isIdle ? "" : root.applicationName
            size: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                id: name
                objectName: "applicationName"
                text: root.applicationName
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.92)
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                width: Math.min(implicitWidth, root.textRoom)
            }
            Text {
                id: title
                objectName: "windowTitle"
                visible: root.windowTitle !== ""
                text: root.windowTitle
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.62)
                font.pixelSize: 11
                font.weight: Font.Medium
                elide: Text.ElideMiddle
                maximumLineCount: 1
                width: Math.min(implicitWidth, 320, root.textRoom)
            }
        }
    }
}
