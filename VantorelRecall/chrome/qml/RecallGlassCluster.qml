import QtQuick

// Groups neighbouring glass surfaces. X11 has no platform glass to merge them, so the cluster
// lays out and draws exactly as its content alone would.
Item {
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
}
