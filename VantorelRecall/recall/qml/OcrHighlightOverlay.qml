import QtQuick
import Vantorel.Recall

// Outlines the shown still's lines that hold the search words, and blinks them three times
// when a new still settles, or when its regions arrive after that (at once to rest under
// reduced motion); it rests at 0.9.
Item {
    id: root

    property RecallViewController controller: null
    property string blinkToken: ""
    property bool reduceMotion: controller ? controller.reducesMotion : false
    // Whether a blink runs (it passes through its resting opacity on its way).
    readonly property alias blinking: blink.running
    // The boxes follow the regions and the settled still's size as well as the overlay's own.
    readonly property var rects: {
        if (!controller) return []
        const regions = controller.highlight.regionCount
        const still = controller.settledPixelSize
        return regions > 0 && still.width > 0 ? controller.highlight.rects(width, height) : []
    }

    opacity: 0
    enabled: false

    function pulse() {
        blink.stop()
        if (rects.length === 0) {
            opacity = 0
        } else if (reduceMotion) {
            opacity = 0.9
        } else {
            blink.start()
        }
    }
    onBlinkTokenChanged: pulse()
    // Regions that arrive after the still settled still blink once.
    onRectsChanged: if (rects.length > 0 && opacity === 0 && !blink.running) pulse()
    Component.onCompleted: pulse()

    SequentialAnimation {
        id: blink
        loops: 1
        SequentialAnimation {
            loops: 3
            NumberAnimation { target: root; property: "opacity"; to: 1; duration: 220; easing.type: Easing.OutQuad }
            NumberAnimation { target: root; property: "opacity"; to: 0.25; duration: 220; easing.type: Easing.InQuad }
        }
        NumberAnimation { target: root; property: "opacity"; to: 0.9; duration: 220; easing.type: Easing.OutQuad }
    }

    Repeater {
        model: root.rects
        delegate: OcrHighlightBox {
            required property rect modelData
            objectName: "ocrHighlightBox"
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
        }
    }
}
