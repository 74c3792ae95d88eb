import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Onboarding

// The card the recall overlay shows while a required permission is missing: one row per
// permission with its state, "Open Settings" for a missing one, and "Check permissions".
// The host hands in the coordinator and the hot-key store (for the hint) and handles
// openSettings(permission): ask again, and when still refused hide the overlay, show the guide
// and open the desktop's settings. The host sizes the item to the overlay; the card sits in its
// middle. It stands in for the overlay's screen, so it is the overlay's front layer as its other
// front panels are: the pointer reaches nothing behind it and Tab goes round its own controls;
// takeKeyboard() gives its first control the keyboard, and when it goes the keyboard goes on to
// the screen's first control, not back to whatever held it before.
FocusScope {
    id: panel

    readonly property bool keepsTabInside: true
    readonly property bool takesTabFromOutside: true
    readonly property bool standsInForScreen: true

    property SystemPermissionCoordinator coordinator: null
    property var hotKeys: null
    signal openSettings(int permission)
    // What a row reads once the rows are gone.
    property permissionPanelEntry noEntry

    implicitWidth: card.width
    implicitHeight: card.height

    // Gives the first control the keyboard as Tab would, drawn with its focus ring, so that
    // Return or Space press it; false when no control shows, and the panel itself takes it.
    function takeKeyboard(): bool {
        const first = panel.nextItemInFocusChain(true)
        for (let up = first; up; up = up.parent) {
            if (up === panel) {
                first.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
        }
        panel.forceActiveFocus()
        return false
    }

    // A control that goes while it has the keyboard (its permission granted meanwhile, or the
    // check running) hands it to the panel itself: the first control left takes it.
    Connections {
        target: panel.Window.window
        function onActiveFocusItemChanged() {
            // Once the change is over.
            Qt.callLater(() => {
                if (panel.visible && panel.Window.activeFocusItem === panel) panel.takeKeyboard()
            })
        }
    }

    // Presses and hovering around the card, over the query bar too, end here, not on what lies
    // behind.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: 500
        height: column.implicitHeight + 56
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.72)
        border.color: Qt.rgba(1, 1, 1, 0.13)
        border.width: 1

        ColumnLayout {
            id: column
            x: 28
            y: 28
            width: parent.width - 56
            spacing: 18

            ColumnLayout {
                spacing: 7
                Layout.fillWidth: true
                RowLayout {
                    spacing: 9
                    Rectangle { width: 18; height: 2; color: RecallChromePalette.accent }
                    Text {
                        text: "LOCAL ONLY / VANTOREL"
                        color: RecallChromePalette.accent
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        font.letterSpacing: 1.1
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: panel.coordinator ? panel.coordinator.panelTitle : ""
                    textFormat: Text.PlainText
                    color: RecallChromePalette.textPrimary
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: panel.coordinator ? panel.coordinator.panelExplanation : ""
                    textFormat: Text.PlainText
                    color: RecallChromePalette.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ColumnLayout {
                spacing: 9
                Layout.fillWidth: true
                // By position: every read of the permissions announces the rows again, and a row
                // kept in place keeps the keyboard and a screen reader's place on its control.
                Repeater {
                    model: panel.coordinator ? panel.coordinator.panelRows.length : 0
                    delegate: Item {
                        id: row
                        required property int index
                        readonly property permissionPanelEntry modelData: row.entryAt(panel.coordinator
                                                                                      ? panel.coordinator.panelRows
                                                                                      : [])
                        // A row on its way out may read the rows once more after they shrank.
                        function entryAt(rows: var): permissionPanelEntry {
                            return row.index < rows.length ? rows[row.index] : panel.noEntry
                        }
                        Layout.fillWidth: true
                        implicitHeight: 48
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title + (modelData.granted ? ", allowed" : ", not allowed")

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            spacing: 12
                            RecallSymbol {
                                name: row.modelData.symbol
                                pointSize: 22
                                color: row.modelData.granted ? RecallChromePalette.granted : RecallChromePalette.missing
                            }
                            Text {
                                text: row.modelData.title
                                color: RecallChromePalette.textPrimary
                                font.pixelSize: 13
                                font.weight: Font.Medium
                            }
                            Item { Layout.fillWidth: true }
                            RowLayout {
                                visible: row.modelData.granted
                                spacing: 5
                                RecallSymbol { name: "checkmark.circle.fill"; pointSize: 12; color: RecallChromePalette.granted }
                                Text { text: "Allowed"; color: RecallChromePalette.granted; font.pixelSize: 11 }
                            }
                            // Borderless: the accent-coloured title alone, lit under the pointer.
                            Button {
                                id: openSettings
                                objectName: "openSettingsButton"
                                visible: !row.modelData.granted
                                text: "Open Settings"
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                leftPadding: 8
                                rightPadding: 8
                                topPadding: 5
                                bottomPadding: 5
                                Accessible.name: "Open Settings for " + row.modelData.title
                                onClicked: panel.openSettings(row.modelData.permission)
                                // A hidden control keeps the keyboard: it goes on to the first shown.
                                onVisibleChanged: if (!visible && activeFocus) panel.takeKeyboard()
                                contentItem: Text {
                                    text: openSettings.text
                                    font: openSettings.font
                                    color: RecallChromePalette.accent
                                    opacity: openSettings.down ? 0.7 : 1
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    radius: 6
                                    color: Qt.rgba(1, 1, 1, openSettings.hovered || openSettings.visualFocus ? 0.1 : 0)
                                    border.color: RecallChromePalette.accent
                                    border.width: openSettings.visualFocus ? 1 : 0
                                }
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.08)
                        }
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                text: "After changing a permission, press " + (panel.hotKeys ? panel.hotKeys.displayString : "")
                      + " to return to Vantorel."
                textFormat: Text.PlainText
                color: RecallChromePalette.textSecondary
                font.pixelSize: 11
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 9
                RecallActivityIndicator {
                    objectName: "permissionRequestIndicator"
                    visible: panel.coordinator !== null && panel.coordinator.isRequesting
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Text {
                    visible: panel.coordinator !== null && panel.coordinator.isRequesting
                    text: "Waiting for the desktop's approval…"
                    color: RecallChromePalette.textSecondary
                    font.pixelSize: 11
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                // Prominent: white on the accent, at the fill that keeps the label at 4.5:1 (the
                // opaque accent gives 3.7:1).
                Button {
                    id: checkPermissions
                    objectName: "checkPermissionsButton"
                    visible: panel.coordinator === null || !panel.coordinator.isRequesting
                    text: "Check permissions"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 7
                    bottomPadding: 7
                    Accessible.name: "Check permissions"
                    onClicked: if (panel.coordinator) panel.coordinator.refresh()
                    onVisibleChanged: if (!visible && activeFocus) panel.takeKeyboard()
                    contentItem: Text {
                        text: checkPermissions.text
                        font: checkPermissions.font
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 7
                        color: Qt.rgba(RecallChromePalette.accent.r, RecallChromePalette.accent.g,
                                       RecallChromePalette.accent.b, checkPermissions.down ? 0.7 : 0.84)
                        border.color: "white"
                        border.width: checkPermissions.visualFocus ? 1 : 0
                    }
                }
            }
        }
    }
}
