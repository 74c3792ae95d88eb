import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome

// The round glass icon button of the overlay's chrome: a 14-point symbol in `tint` centred in a
// 40 × 40 circle of glass, with `help` as its tooltip and accessible name. Only a press inside the
// circle reaches it. `clicked()` is its action; `tint` is the one thing meant to change later.
RecallGlass {
    id: root

    property string symbol: ""
    property string help: ""
    property color tint: "white"
    readonly property alias pressed: button.pressed

    signal clicked()

    shape: RecallGlassShape.Circle
    implicitWidth: 40
    implicitHeight: 40
    width: 40
    height: 40

    Button {
        id: button
        objectName: "iconButton"
        width: 40
        height: 40
        padding: 0
        hoverEnabled: true
        background: null
        Accessible.name: root.help
        ToolTip.text: root.help
        ToolTip.visible: hovered && root.help.length > 0
        ToolTip.delay: 600
        containmentMask: QtObject {
            function contains(point: point): bool {
                const dx = point.x - 20, dy = point.y - 20
                return dx * dx + dy * dy <= 400
            }
        }
        contentItem: RecallGlassPressStyle {
            pressed: button.pressed
            RecallSymbol {
                objectName: "iconSymbol"
                anchors.centerIn: parent
                name: root.symbol
                color: root.tint
                pointSize: 14
            }
        }
        onClicked: root.clicked()
    }
}
