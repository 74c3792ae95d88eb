import QtQuick
import Vantorel.Chrome
import QtQuick.Controls.Basic

// A disclosure of a reply's extras (reasoning rounds, tool calls): a chevron and a label that
// open and close the content below them.
Rectangle {
    id: disclosure

    property bool expanded: false
    property alias label: labelHolder.data
    property string accessibleName: ""
    default property alias content: contentHolder.data

    implicitWidth: Math.max(header.implicitWidth, contentHolder.childrenRect.width) + 20
    implicitHeight: header.implicitHeight + (expanded ? contentHolder.childrenRect.height + 6 : 0) + 12
    radius: 8
    color: Qt.rgba(1, 1, 1, 0.03)

    AbstractButton {
        id: header
        x: 10
        y: 6
        width: disclosure.width - 20
        implicitWidth: chevron.implicitWidth + 6 + labelHolder.childrenRect.width
        implicitHeight: Math.max(chevron.implicitHeight, labelHolder.childrenRect.height)
        padding: 0
        background: null
        Accessible.name: disclosure.accessibleName
        Accessible.role: Accessible.Button
        onClicked: disclosure.expanded = !disclosure.expanded
        // Children of the button itself rather than its content item, which without padding
        // would take the same place.
        RecallSymbol {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            pointSize: 13
            color: ChatPalette.tertiary
            rotation: disclosure.expanded ? 90 : 0
        }
        Item {
            id: labelHolder
            x: chevron.implicitWidth + 6
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Item {
        id: contentHolder
        x: 10
        y: header.y + header.height + 6
        width: disclosure.width - 20
        height: childrenRect.height
        visible: disclosure.expanded
    }
}
