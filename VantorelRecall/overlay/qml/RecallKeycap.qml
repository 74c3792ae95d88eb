import QtQuick
import Vantorel.Chrome

// One key of a shortcut drawn as a keycap: its label on a plate with a rim, a drop shadow and,
// when lit, a glow. It keeps its own size whatever its parent offers.
Item {
    id: keycap

    enum Size { Hero, Compact }
    enum Tone { Idle, Live, Pressed, Waiting }

    property string label
    property int size: RecallKeycap.Hero
    property int tone: RecallKeycap.Idle

    readonly property bool hero: size === RecallKeycap.Hero
    readonly property bool pressed: tone === RecallKeycap.Pressed
    readonly property bool lit: tone === RecallKeycap.Live || pressed
    readonly property real margin: label.length >= 2 ? (hero ? 18 : 8) : 4
    readonly property real plateRadius: hero ? 13 : 7
    readonly property real shadowRadius: pressed ? 2 : (hero ? 8 : 3)
    readonly property real shadowOffset: pressed ? 1 : (hero ? 3 : 1)
    readonly property color accent: RecallChromePalette.accent

    implicitWidth: Math.max(hero ? 52 : 30, text.implicitWidth + 2 * margin)
    implicitHeight: hero ? 52 : 26
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Item {
        id: body
        anchors.fill: parent
        scale: keycap.pressed ? 0.96 : 1
        transform: Translate { y: keycap.pressed ? 2 : 0 }
        Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

        // Without a blur effect on this Qt, shadow and glow are a few widening veils.
        Repeater {
            model: 3
            Rectangle {
                required property int index
                readonly property real spread: keycap.shadowRadius * (index + 1) / 3
                x: -spread
                y: -spread + keycap.shadowOffset
                width: body.width + 2 * spread
                height: body.height + 2 * spread
                radius: keycap.plateRadius + spread
                color: Qt.rgba(0, 0, 0, 0.42 / 3)
                antialiasing: true
            }
        }
        Repeater {
            model: keycap.lit ? 3 : 0
            Rectangle {
                required property int index
                readonly property real spread: 14 * (index + 1) / 3
                x: -spread
                y: -spread
                width: body.width + 2 * spread
                height: body.height + 2 * spread
                radius: keycap.plateRadius + spread
                color: Qt.rgba(keycap.accent.r, keycap.accent.g, keycap.accent.b,
                               (keycap.pressed ? 0.2 : 0.42) / 3)
                antialiasing: true
            }
        }
        Rectangle {
            objectName: "keycapPlate"
            anchors.fill: parent
            radius: keycap.plateRadius
            antialiasing: true
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.16)
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: {
                        switch (keycap.tone) {
                        case RecallKeycap.Live: return Qt.rgba(keycap.accent.r, keycap.accent.g, keycap.accent.b, 0.92)
                        case RecallKeycap.Pressed: return Qt.rgba(keycap.accent.r, keycap.accent.g, keycap.accent.b, 0.66)
                        case RecallKeycap.Waiting: return Qt.rgba(1, 1, 1, 0.07)
                        default: return Qt.rgba(1, 1, 1, 0.135)
                        }
                    }
                    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
                }
                GradientStop {
                    position: 1
                    color: {
                        switch (keycap.tone) {
                        case RecallKeycap.Live: return Qt.rgba(keycap.accent.r, keycap.accent.g, keycap.accent.b, 0.62)
                        case RecallKeycap.Pressed: return Qt.rgba(keycap.accent.r, keycap.accent.g, keycap.accent.b, 0.84)
                        case RecallKeycap.Waiting: return Qt.rgba(1, 1, 1, 0.03)
                        default: return Qt.rgba(1, 1, 1, 0.065)
                        }
                    }
                    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
                }
            }
        }
        Text {
            id: text
            anchors.centerIn: parent
            text: keycap.label
            textFormat: Text.PlainText
            font.pixelSize: keycap.hero ? 19 : 12
            font.weight: Font.Medium
            color: keycap.lit ? "white" : RecallChromePalette.textSecondary
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
    }
}
