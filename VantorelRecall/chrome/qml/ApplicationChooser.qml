import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vantorel.Chrome

// The one application chooser: a sheet over the middle of its window listing `applications`
// (applicationChoice values, in the given order) by icon and whole name; a name longer than its row is
// cut at the end, and the whole of it stays the row's tooltip and accessible name. A click
// selects a row, a double click, Return or `confirmText` chooses it: chosen(bundleId), then the
// sheet closes. Escape or "Cancel" closes it choosing nothing. A focused button takes Return and
// Space itself. Opened with openFrom(control), the sheet gives the keyboard back to that control
// as it closes (drawn with the keyboard's ring when the keyboard had put it there), while the
// control still can take it.
Dialog {
    id: chooser

    property var applications: []
    property string message: ""
    property string confirmText: "Exclude"
    // The corner radius of the host's own shape, which the dimming behind the sheet follows.
    property real dimRadius: 0
    signal chosen(string bundleId)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, (parent ? parent.width : 380) - 32)
    height: Math.min(440, (parent ? parent.height : 440) - 32)
    modal: true
    focus: true
    padding: 18
    closePolicy: Popup.CloseOnEscape
    // The dialog's name for a screen reader; the sheet shows the message itself, above its list.
    title: chooser.message
    header: null
    footer: null

    function choose() {
        if (list.currentIndex < 0 || list.currentIndex >= chooser.applications.length) return
        const id = chooser.applications[list.currentIndex].bundleId
        chooser.close()
        chooser.chosen(id)
    }

    // The control that opened the sheet, and whether the keyboard had put the focus on it.
    property Item opener: null
    property bool openerFromKeyboard: false

    // Opens the sheet from `control`, which has the keyboard again once the sheet closes.
    function openFrom(control: Item) {
        // A control of the templates: the style's buttons do not derive from the style's own
        // `Control`, so a cast to that would give none.
        const button = control as T.Control
        chooser.opener = control
        chooser.openerFromKeyboard = button !== null && button.visualFocus
        chooser.open()
    }

    onAboutToShow: {
        list.currentIndex = -1
        list.positionViewAtBeginning()
        list.forceActiveFocus()
    }

    // Once the popup has finished closing, which hands the focus to the window's content.
    onClosed: Qt.callLater(chooser.giveKeyboardBack)
    function giveKeyboardBack() {
        const back = chooser.opener
        chooser.opener = null
        if (back && back.visible && back.enabled)
            back.forceActiveFocus(chooser.openerFromKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    Overlay.modal: Rectangle {
        radius: chooser.dimRadius
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    background: Rectangle {
        radius: 16
        color: Qt.rgba(0.075, 0.072, 0.08, 1)
        border.color: Qt.rgba(1, 1, 1, 0.14)
        border.width: 1
    }

    // The sheet's content fills the popup's own content item: Return on no button chooses.
    contentItem: DefaultButtonScope { onDefaultAction: chooser.choose() }
    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: chooser.message
            textFormat: Text.PlainText
            color: RecallChromePalette.textPrimary
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.035)
            border.color: Qt.rgba(1, 1, 1, 0.07)
            border.width: 1
            clip: true

            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 4
                model: chooser.applications
                currentIndex: -1
                keyNavigationEnabled: true
                // Tab comes into the list as to every other control of the sheet.
                activeFocusOnTab: true
                // The row the keyboard is on is the selected one, from the first it comes to.
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: chooser.choose()
                Keys.onEnterPressed: chooser.choose()

                delegate: ItemDelegate {
                    id: row
                    required property applicationChoice modelData
                    required property int index
                    width: ListView.view.width
                    height: 36
                    leftPadding: 8
                    rightPadding: 8
                    highlighted: ListView.isCurrentItem
                    text: modelData.name
                    Accessible.name: modelData.name
                    Accessible.selected: highlighted
                    ToolTip.text: modelData.name
                    ToolTip.visible: hovered && label.truncated
                    ToolTip.delay: 500
                    onClicked: list.currentIndex = index
                    onDoubleClicked: {
                        list.currentIndex = index
                        chooser.choose()
                    }
                    background: Rectangle {
                        radius: 7
                        color: row.highlighted ? Qt.rgba(RecallChromePalette.accent.r, RecallChromePalette.accent.g,
                                                         RecallChromePalette.accent.b, 0.32)
                             : row.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    }
                    // The row's look is a child laid over the content item's place, which stays empty.
                    contentItem: Item {}
                    RowLayout {
                        x: row.leftPadding
                        y: row.topPadding
                        width: row.availableWidth
                        height: row.availableHeight
                        spacing: 10
                        AppIconView {
                            bundleIdentifier: row.modelData.bundleId
                            applicationName: row.modelData.name
                            size: 22
                        }
                        Text {
                            id: label
                            objectName: "applicationName"
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            color: RecallChromePalette.textPrimary
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: chooser.applications.length === 0
                text: "No other applications found."
                color: RecallChromePalette.textTertiary
                font.pixelSize: 12
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ChooserButton {
                text: "Cancel"
                onClicked: chooser.close()
            }
            ChooserButton {
                text: chooser.confirmText
                prominent: true
                enabled: list.currentIndex >= 0
                onClicked: chooser.choose()
            }
        }
    }

    component ChooserButton: Button {
        id: button
        property bool prominent: false
        implicitHeight: 30
        leftPadding: 14
        rightPadding: 14
        opacity: enabled ? 1 : 0.42
        Accessible.name: text
        contentItem: Text {
            text: button.text
            color: "white"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: height / 2
            color: button.prominent
                   ? Qt.rgba(RecallChromePalette.accent.r, RecallChromePalette.accent.g, RecallChromePalette.accent.b,
                             button.down ? 0.7 : 0.95)
                   : Qt.rgba(1, 1, 1, button.down ? 0.16 : button.hovered ? 0.12 : 0.08)
            border.color: "white"
            border.width: button.visualFocus ? 1 : 0
        }
    }
}
