import QtQuick
import Vantorel.Chat

// One block's inline Markdown (strong, emphasis, code spans, allowed links), selectable, wrapped
// to the width it is given. A clicked link goes out as `linkActivated`.
TextEdit {
    id: view

    property string markdown: ""

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: ChatPalette.label
    selectionColor: ChatPalette.withAlpha(ChatPalette.accent, 0.45)
    selectedTextColor: "white"
    font.pixelSize: 13
    font.weight: Font.Medium
    Accessible.role: Accessible.StaticText
    Accessible.name: getText(0, length)

    ChatInlineText {
        textDocument: view.textDocument
        markdown: view.markdown
        font: view.font
        color: view.color
        linkColor: ChatPalette.coral
    }
    HoverHandler {
        cursorShape: view.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
