import QtQuick
import Vantorel.Chrome

// Where the daemon compacted the conversation: a hairline on each side of a symbol and a
// one-line summary, which takes the width it needs before the hairlines get theirs.
Item {
    id: rule

    property string text: ""

    implicitHeight: summary.implicitHeight + 4
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    // Measured from the symbol and the text's own width, not from the row, whose width this sets;
    // at most the rule's width less the gaps beside it.
    readonly property real summaryWidth: Math.min(symbol.implicitWidth + summary.spacing + label.implicitWidth,
                                                  Math.max(width - 16, 0))
    readonly property real lineWidth: Math.max((width - summaryWidth - 16) / 2, 0)

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: rule.lineWidth
        height: 1
        color: ChatPalette.separator
    }
    Row {
        id: summary
        x: rule.lineWidth + 8
        y: 2
        width: rule.summaryWidth
        spacing: 5
        RecallSymbol {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.down.right.and.arrow.up.left"
            pointSize: 9
            color: ChatPalette.tertiary
        }
        Text {
            id: label
            objectName: "compactionSummary"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(rule.summaryWidth - symbol.implicitWidth - summary.spacing, 0)
            text: rule.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: ChatPalette.tertiary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        width: rule.lineWidth
        height: 1
        color: ChatPalette.separator
    }
}
