import QtQuick
import QtQuick.Controls
import Vantorel.Chrome
import Vantorel.Overlay

// The global hot key as a row of keycaps; activating it records a new one through the store.
// While the store records, the field is the recorder: it shows the modifiers held so far and
// takes every key press until one is accepted or Escape cancels. A host that starts recording
// its own way sets overridesBeginRecording and handles beginRecording(). The store's failure
// text is the host's to show.
Item {
    id: field

    property RecallHotKeyStore store: null
    property int size: RecallKeycap.Hero
    property bool isHighlighted: false
    property var pressedSegments: []
    property var highlightedSegments: []
    property bool overridesBeginRecording: false
    signal beginRecording()

    readonly property bool hero: size === RecallKeycap.Hero
    readonly property bool isRecording: store !== null && store.isRecording
    readonly property real spacing: hero ? 10 : 5
    readonly property color accent: RecallChromePalette.accent

    implicitWidth: shown.item ? (shown.item as Item).implicitWidth : 0
    implicitHeight: shown.item ? (shown.item as Item).implicitHeight : 0

    function toneOf(segment) {
        if (pressedSegments.indexOf(segment) >= 0) return RecallKeycap.Pressed
        if (isHighlighted || highlightedSegments.indexOf(segment) >= 0) return RecallKeycap.Live
        return RecallKeycap.Idle
    }

    // The keyboard comes back to the shortcut once the recorder that had it goes, the new
    // shortcut recorded or the old one kept.
    FocusLanding {
        area: field
        onFell: { if (!field.isRecording) land(shown.item) }
    }

    Loader {
        id: shown
        anchors.centerIn: parent
        sourceComponent: field.isRecording ? recorder : display
    }

    Component {
        id: display
        AbstractButton {
            id: displayButton
            objectName: "hotKeyDisplay"
            implicitWidth: contentItem.implicitWidth
            implicitHeight: contentItem.implicitHeight
            hoverEnabled: true
            Accessible.name: qsTr("Shortcut %1. Activate to record a new one.")
                .arg(field.store ? field.store.displayString : "")
            onClicked: {
                if (field.overridesBeginRecording) field.beginRecording()
                else if (field.store) field.store.beginRecording()
            }
            contentItem: Row {
                spacing: field.spacing
                scale: field.isHighlighted ? 1.06 : 1
                Behavior on scale { SpringAnimation { spring: 3; damping: 0.3 } }
                Repeater {
                    model: field.store ? field.store.segments : []
                    RecallKeycap {
                        required property string modelData
                        objectName: "segmentKeycap"
                        label: modelData
                        size: field.size
                        tone: field.toneOf(modelData)
                    }
                }
            }
            background: null
            // Above the keycaps it explains, never over them or the hint beneath.
            ToolTip {
                objectName: "hotKeyTip"
                visible: displayButton.hovered
                delay: 500
                text: qsTr("Record a new shortcut")
                x: (displayButton.width - width) / 2
                y: -height - 10
            }
        }
    }

    Component {
        id: recorder
        Item {
            id: recorderBox
            objectName: "hotKeyRecorder"
            implicitWidth: content.implicitWidth + 2 * (field.hero ? 22 : 10)
            implicitHeight: Math.max(field.hero ? 66 : 32, content.implicitHeight)
            property bool breathe: false

            Rectangle {
                anchors.fill: parent
                radius: field.hero ? 16 : 8
                color: Qt.rgba(field.accent.r, field.accent.g, field.accent.b, 0.07)
                border.width: 1.5
                border.color: Qt.rgba(field.accent.r, field.accent.g, field.accent.b, recorderBox.breathe ? 0.85 : 0.35)
                Behavior on border.color { ColorAnimation { duration: 1100; easing.type: Easing.InOutQuad } }
            }
            Timer {
                interval: 1100
                running: true
                repeat: true
                triggeredOnStart: true
                onTriggered: recorderBox.breathe = !recorderBox.breathe
            }
            Row {
                id: content
                anchors.centerIn: parent
                spacing: field.spacing
                Text {
                    visible: catcher.liveModifiers.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Press the keys you want")
                    font.pixelSize: field.hero ? 14 : 12
                    font.weight: Font.Medium
                    color: RecallChromePalette.textTertiary
                }
                Repeater {
                    model: catcher.liveModifiers
                    RecallKeycap {
                        id: liveKey
                        required property string modelData
                        objectName: "liveKeycap"
                        label: modelData
                        size: field.size
                        tone: RecallKeycap.Live
                        opacity: 0
                        scale: 0.7
                        Component.onCompleted: appear.start()
                        ParallelAnimation {
                            id: appear
                            NumberAnimation { target: liveKey; property: "opacity"; to: 1; duration: 200 }
                            SpringAnimation { target: liveKey; property: "scale"; to: 1; spring: 4; damping: 0.35 }
                        }
                    }
                }
                RecallKeycap {
                    visible: catcher.liveModifiers.length > 0
                    objectName: "waitingKeycap"
                    label: "…"
                    size: field.size
                    tone: RecallKeycap.Waiting
                }
            }
            HotKeyCatcher {
                id: catcher
                anchors.fill: parent
                store: field.store
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Press the keys you want")
            }
        }
    }
}
