import QtQuick

// One fenced code block: the language tag (CODE when none), "streaming" until the closing fence
// arrives, and the text, wrapped, in a fixed-pitch font.
Rectangle {
    id: block

    property string language: ""
    property string text: ""
    property bool closed: true

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: ChatPalette.codeFill
    clip: true

    Column {
        id: column
        x: 10
        y: 10
        width: block.width - 20
        spacing: 6
        Item {
            width: parent.width
            height: tag.implicitHeight
            Text {
                id: tag
                text: (block.language !== "" ? block.language : "code").toUpperCase()
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.family: "monospace"
                font.letterSpacing: 0.8
                color: ChatPalette.withAlpha(ChatPalette.coral, 0.9)
            }
            Text {
                anchors.right: parent.right
                visible: !block.closed
                text: "streaming"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: ChatPalette.tertiary
            }
        }
        TextEdit {
            width: parent.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            text: block.text !== "" ? block.text : " "
            font.pixelSize: 12
            font.family: "monospace"
            color: Qt.rgba(1, 1, 1, 0.9)
            selectionColor: ChatPalette.withAlpha(ChatPalette.accent, 0.45)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        width: 2
        height: parent.height
        color: ChatPalette.withAlpha(ChatPalette.accent, 0.75)
    }
}
