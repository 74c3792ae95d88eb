import QtQuick

// A named symbol of the chat views, drawn as a glyph of the system font.
Text {
    property string name: ""

    readonly property var glyphs: ({
        "xmark": "\u2715",
        "plus": "+",
        "arrow.up": "\u2191",
        "arrow.down": "\u2193",
        "arrow.up.right": "\u2197",
        "stop.fill": "\u25a0",
        "doc.on.doc": "\u2750",
        "checkmark": "\u2713",
        "trash": "\u2716",
        "info.circle.fill": "\u24d8",
        "photo": "\u25a7",
        "chevron.right": "\u203a",
        "arrow.down.right.and.arrow.up.left": "\u21f2"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    Accessible.ignored: true
}
