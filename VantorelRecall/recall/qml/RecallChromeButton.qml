import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Recall

// A round glass button of the recall chrome: a symbol, its tooltip, a tint.
RecallGlass {
    id: root

    property string symbol: ""
    property string help: ""
    property color tint: "white"
    signal clicked()

    shape: RecallGlassShape.Circle
    implicitWidth: 40
    implicitHeight: 40

    RecallPressButton {
        anchors.fill: parent
        Accessible.name: root.help
        ToolTip.visible: hovered
        ToolTip.text: root.help
        onClicked: root.clicked()
        contentItem: Text {
            text: RecallSymbols.glyph(root.symbol)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: root.tint
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
