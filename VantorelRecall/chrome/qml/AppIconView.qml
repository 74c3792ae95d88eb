import QtQuick
import Vantorel.Chrome

// An application's icon by desktop id in a `size` × `size` frame. While the icon is not known
// yet, or when no application has the id: the initials of `applicationName` on a rounded tile,
// or without a name the "app.dashed" symbol at 0.62 × size in white at 28 %.
Item {
    id: root

    property string bundleIdentifier: ""
    property string applicationName: ""
    property real size: 26

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    AppIconImage {
        id: image
        objectName: "appIcon"
        anchors.fill: parent
        bundleIdentifier: root.bundleIdentifier
        applicationName: root.applicationName
    }
    Rectangle {
        objectName: "appIconInitials"
        anchors.fill: parent
        visible: !image.hasIcon && image.initials !== ""
        radius: root.size * 0.23
        color: Qt.rgba(1, 1, 1, 0.2)
        Text {
            anchors.centerIn: parent
            text: image.initials
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: root.size * (image.initials.length > 1 ? 0.42 : 0.5)
            font.weight: Font.DemiBold
        }
    }
    RecallSymbol {
        objectName: "appIconPlaceholder"
        anchors.centerIn: parent
        visible: !image.hasIcon && image.initials === ""
        name: "app.dashed"
        pointSize: 0.62 * root.size
        color: RecallChromePalette.placeholderSymbol
    }
}
