pragma Singleton
import QtQuick

// The recall screen's symbols by their system names, drawn as text glyphs.
QtObject {
    readonly property var glyphs: ({
        "info.circle": "\u24D8",
        "sidebar.right": "\u25E8",
        "gearshape": "\u2699",
        "list.bullet.rectangle": "\u2630",
        "rectangle.bottomhalf.inset.filled": "\u2B13",
        "sparkles": "\u2728",
        "play.fill": "\u25B6",
        "pause.fill": "\u275A\u275A",
        "stop.fill": "\u25A0",
        "chevron.left": "\u2039",
        "chevron.right": "\u203A",
        "xmark": "\u2715",
        "app.badge": "\u25A3",
        "text.viewfinder": "\u2317",
        "waveform": "\u223F",
        "point.3.connected.trianglepath.dotted": "\u2234",
        "exclamationmark.triangle": "\u26A0",
        "arrow.left.and.right": "\u2194",
        "photo": "\u25A8",
        "macwindow": "\u25A2"
    })

    function glyph(name) {
        return glyphs[name] !== undefined ? glyphs[name] : ""
    }
}
