import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Summaries

// The summaries panel: header, empty state or history, and the day chip. In overlay style a
// fixed-width floating card, in window style it fills the History window.
Item {
    id: panel

    property DaySummaryPanelModel model: null
    readonly property bool overlay: model ? model.style === DaySummaryPanelModel.Overlay : true
    readonly property bool isEmpty: model ? model.isEmpty : true
    readonly property string dayCountText: model ? model.dayCountText : ""
    readonly property string topDayHeading: model ? model.topDayHeading : ""
    // In overlay style, the most height the host leaves the card: the list scrolls within it,
    // and keeps room for a few lines (`minimumListHeight`) on a screen too short for more. The
    // empty state does not scroll, so the card keeps its whole height. The host makes room for
    // what passes its limit.
    property real maximumHeight: Infinity
    property real minimumListHeight: 48
    readonly property real fittedHeight: Math.max(maximumHeight, header.implicitHeight + 12 + 8 + 8 + minimumListHeight)
    readonly property real listSpace: fittedHeight - header.implicitHeight - 12 - 8 - 8

    implicitWidth: overlay ? 392 : 640
    implicitHeight: overlay ? Math.min(content.implicitHeight, 520, isEmpty ? Infinity : fittedHeight) : 480
    width: overlay ? 392 : implicitWidth

    Accessible.role: Accessible.Pane
    Accessible.name: "history-summary-panel"

    RecallGlass {
        visible: panel.overlay
        anchors.fill: parent
        shape: RecallGlassShape.Rounded
        cornerRadius: 16
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.overlay ? 16 : 0
        color: panel.overlay ? "transparent" : Qt.rgba(0.045, 0.04, 0.05, 1)
        border.width: panel.overlay ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
            // The history often comes while the overlay is hidden: the day count and the pop-out
            // button show and hide then.
            NestedLayout.followsVisibility: true
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 10

            Label {
                objectName: "panelTitle"
                text: "Summaries"
                font.pointSize: 13
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.92)
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Label {
                objectName: "dayCount"
                visible: panel.dayCountText !== ""
                text: panel.dayCountText
                font.pointSize: 10
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
            }
            ToolButton {
                id: popOut
                objectName: "popOutButton"
                visible: panel.model ? panel.model.hasPopOut : false
                // A target a pointer finds at once, though its glyph is small; the header keeps its
                // height, the target reaching into its margins.
                implicitWidth: 32
                implicitHeight: 32
                Layout.topMargin: -5
                Layout.bottomMargin: -5
                flat: true
                text: "\u2197"
                font.pointSize: 11
                font.weight: Font.DemiBold
                palette.buttonText: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                Accessible.name: "Open as a window"
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: "Open as a window"
                onClicked: if (panel.model) panel.model.popOut()
                // Quiet on the panel's glass; lit only under the pointer or a press.
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(1, 1, 1, popOut.down ? 0.16 : popOut.hovered ? 0.08 : 0)
                }
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => headerMenu.popup(header, eventPoint.position.x, eventPoint.position.y)
            }
            Menu {
                id: headerMenu
                MenuItem {
                    text: "Copy All Loaded Days"
                    onTriggered: if (panel.model) panel.model.copyAllLoadedDays()
                }
            }
        }

        ColumnLayout {
            objectName: "emptyState"
            visible: panel.isEmpty
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 14
            spacing: 6

            Label {
                text: "Nothing recorded yet."
                font.pointSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.74)
            }
            Label {
                Layout.fillWidth: true
                text: "Your past days will appear here as Vantorel captures them."
                wrapMode: Text.WordWrap
                font.pointSize: 11
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
            }
        }

        HistoryDocumentView {
            id: history
            objectName: "historyView"
            visible: !panel.isEmpty
            controller: panel.model ? panel.model.history : null
            // The History window holds no other control that takes the keyboard.
            holdsKeyboard: !panel.overlay
            Layout.fillWidth: true
            Layout.fillHeight: !panel.overlay
            Layout.preferredHeight: panel.overlay ? Math.max(0, Math.min(contentHeight, 460, panel.listSpace)) : -1
            Layout.maximumHeight: panel.overlay ? Math.max(0, Math.min(460, panel.listSpace)) : Infinity
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.bottomMargin: 8

            // The chip takes no pointer events: they reach the text beneath.
            Rectangle {
                objectName: "dayChip"
                visible: panel.topDayHeading !== ""
                x: 70
                y: 2
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 8
                radius: 6
                color: Qt.rgba(0.055, 0.05, 0.06, 0.94)

                Label {
                    id: chipText
                    anchors.centerIn: parent
                    text: panel.topDayHeading
                    font.pointSize: 10
                    font.weight: Font.DemiBold
                    // Today's in the coral of today's heading in the history, which reads on the chip.
                    color: panel.model && panel.model.chipIsToday ? Qt.rgba(1.0, 0.54, 0.48, 0.92) : Qt.rgba(1, 1, 1, 0.62)
                }
            }
        }
    }
}
