import QtQuick
import Vantorel.Chrome
import Vantorel.Onboarding

// An application's icon file, or the plain "app" symbol when it has none; 20 points square.
Item {
    id: icon

    property string path: ""

    width: 20
    height: 20
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        visible: icon.path.length > 0
        source: icon.path.length > 0 ? "file://" + icon.path : ""
        sourceSize.width: 40
        sourceSize.height: 40
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    RecallSymbol {
        anchors.centerIn: parent
        visible: icon.path.length === 0
        name: "app"
        pointSize: 14
        color: RecallChromePalette.textSecondary
    }
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.1)
        border.width: 1
    }
}
