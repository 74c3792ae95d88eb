import QtQuick
import Vantorel.Chrome

// An application's icon by desktop id in a `size` × `size` frame; the "app.dashed" symbol at
// 0.62 × size in white at 28 % while the icon is not known yet, or when no application has the id.
Item {
    id: root

    property string bundleIdentifier: ""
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
    }
    RecallSymbol {
        objectName: "appIconPlaceholder"
        anchors.centerIn: parent
        visible: !image.hasIcon
        name: "app.dashed"
        pointSize: 0.62 * root.size
        color: RecallChromePalette.placeholderSymbol
    }
}
