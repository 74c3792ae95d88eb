import QtQuick
import Vantorel.Chrome
import Vantorel.Settings

// The settings screen inside the overlay: a card over a dimmed backdrop. A tap on the backdrop,
// the screen's own close button and the keyboard close all end in close(). The screen is made
// anew for each presentation, so it always opens on General. While it is up it has the keyboard:
// Tab goes round its controls alone, and a click anywhere on the card gives the card the focus.
FocusScope {
    id: overlay

    readonly property bool keepsTabInside: true
    readonly property bool takesTabFromOutside: true

    property var model: null
    property var hotKeys: null
    signal close()

    Rectangle {
        objectName: "settingsBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.42)
        MouseArea {
            anchors.fill: parent
            onClicked: overlay.close()
        }
    }
    // The card's shadow: black 0.35, 28 across, 12 down, in a few widening veils.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: 28 * (index + 1) / 4
            x: card.x - spread
            y: card.y - spread + 12
            width: card.width + 2 * spread
            height: card.height + 2 * spread
            radius: 14 + spread
            color: Qt.rgba(0, 0, 0, 0.35 / 4)
        }
    }
    RecallGlass {
        id: card
        anchors.centerIn: parent
        shape: RecallGlassShape.Rounded
        cornerRadius: 14
        // Its own size where the screen has room for it, the screen less a margin where it has
        // not; the pages scroll within.
        width: Math.min(settingsView.implicitWidth, Math.max(0, overlay.width - 24))
        height: Math.min(settingsView.implicitHeight, Math.max(0, overlay.height - 24))
        // Clicks on the card stay on the card, and give the view the keys typed.
        MouseArea {
            anchors.fill: parent
            onPressed: settingsView.forceActiveFocus(Qt.MouseFocusReason)
        }
        VantorelSettingsView {
            id: settingsView
            objectName: "overlaySettingsView"
            anchors.fill: parent
            model: overlay.model
            hotKeys: overlay.hotKeys
            page: VantorelSettingsPage.General
            onCloseRequested: overlay.close()
        }
    }
}
