import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Overlay
import Vantorel.Settings

// The settings panel: sidebar of pages, a header with refresh and close, the selected page's
// sections, and a status bar with the model's last message. Any host shows it over the one
// VantorelSettingsModel; each page binds to its own page model. `closeRequested` is the host's
// close action.
Rectangle {
    id: root
    property VantorelSettingsModel model: null
    property int page: VantorelSettingsPage.General
    // The shared hot-key store, for the General page's shortcut row; absent where no host has one.
    property RecallHotKeyStore hotKeys: null
    // Drafts that outlive a page switch (the view's own, gone when the view is made anew).
    property string domainDraft: ""
    property string customEndpointDraft: ""
    signal closeRequested()

    readonly property bool developerEnabled: root.model ? root.model.advanced.developerOptionsEnabled : false
    readonly property int shownPage: SettingsPageList.shownPage(root.page, root.developerEnabled)

    implicitWidth: 820
    implicitHeight: 620
    // The view has the keyboard while no control of it has: its keys reach the page.
    focus: true
    color: SettingsPalette.panel
    radius: 14
    // The controls' own colours follow the dark palette.
    palette.base: Qt.rgba(1, 1, 1, 0.06)
    palette.button: Qt.rgba(1, 1, 1, 0.075)
    palette.window: "#1b1a1e"
    palette.text: SettingsPalette.label
    palette.buttonText: SettingsPalette.label
    palette.windowText: SettingsPalette.label
    palette.placeholderText: SettingsPalette.tertiaryLabel
    palette.highlight: SettingsPalette.accent
    palette.mid: Qt.rgba(1, 1, 1, 0.12)
    palette.dark: Qt.rgba(1, 1, 1, 0.3)
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    // The page falls back for good: turning developer options on again does not bring it back.
    onDeveloperEnabledChanged: root.page = SettingsPageList.shownPage(root.page, root.developerEnabled)

    // The Advanced page's unlock phrase is typed wherever the keyboard is while that page shows:
    // on its own controls, the sidebar or the header's buttons.
    Keys.onPressed: event => {
        const advanced = root.shownPage === VantorelSettingsPage.Advanced ? pageLoader.item as SettingsAdvancedPage : null
        if (advanced) event.accepted = advanced.takeUnlockKey(event)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar: the product mark and one row per visible page.
        Item {
            Layout.preferredWidth: 204
            Layout.fillHeight: true
            CornerFill { anchors.fill: parent; color: SettingsPalette.sidebar; extendRight: root.radius }
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 16
                RowLayout {
                    spacing: 9
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.topMargin: 6
                    Rectangle { implicitWidth: 16; implicitHeight: 2; color: SettingsPalette.accent }
                    Text {
                        text: "VANTOREL"
                        color: SettingsPalette.accent
                        font.family: "monospace"
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.1
                    }
                }
                // A positioner, not a layout: rows made anew when the list changes take their
                // places at once.
                Column {
                    id: pageList
                    spacing: 2
                    Layout.fillWidth: true
                    function step(from, by) {
                        const next = pageRows.itemAt(from + by) as SettingsSidebarRow
                        if (!next)
                            return
                        next.clicked()
                        next.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Repeater {
                        id: pageRows
                        model: SettingsPageList.visiblePages(root.developerEnabled)
                        delegate: SettingsSidebarRow {
                            required property settingsPageEntry modelData
                            required property int index
                            width: pageList.width
                            objectName: "sidebarRow-" + modelData.title
                            title: modelData.title
                            symbol: modelData.symbol
                            selectedSymbol: modelData.selectedSymbol
                            isSelected: root.shownPage === modelData.page
                            badge: modelData.page === VantorelSettingsPage.Models && root.model ? root.model.models.missingRequiredCount : 0
                            onClicked: root.page = modelData.page
                            // Up and Down go to the page tab above or below and show its page.
                            Keys.onUpPressed: pageList.step(index, -1)
                            Keys.onDownPressed: pageList.step(index, 1)
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: SettingsPalette.separator }

        // The page column: header, scrolling sections, status bar.
        // Anchored rather than laid out, so the status bar keeps its place along the bottom
        // whatever height the page's content asks for.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 20
                spacing: 12
                Text {
                    text: SettingsPageList.title(root.shownPage)
                    color: SettingsPalette.label
                    font.pixelSize: SettingsPalette.pageTitleSize
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                RowLayout {
                    spacing: 6
                    Item {
                        visible: root.model !== null && root.model.isRefreshing
                        implicitWidth: 28
                        implicitHeight: 28
                        RecallActivityIndicator { anchors.fill: parent; running: parent.visible }
                    }
                    SettingsIconButton {
                        visible: root.model === null || !root.model.isRefreshing
                        symbol: "arrow.clockwise"
                        help: "Refresh"
                        enabled: root.model !== null
                        onClicked: root.model.refresh()
                    }
                    SettingsIconButton { objectName: "closeSettingsButton"; symbol: "xmark"; help: "Close settings"; onClicked: root.closeRequested() }
                }
            }

            ScrollView {
                id: scroller
                objectName: "settingsPageScroller"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: header.bottom
                anchors.topMargin: 16
                anchors.bottom: statusBar.top
                contentWidth: availableWidth
                clip: true
                // Keyboard focus moving to a control out of view scrolls it in, with a little room.
                function reveal(item) {
                    const flick = scroller.contentItem as Flickable
                    if (!item || !flick || !flick.contentItem) return
                    let inside = false
                    for (let up = item.parent; up && !inside; up = up.parent) inside = up === flick.contentItem
                    if (!inside) return
                    const top = item.mapToItem(flick.contentItem, 0, 0).y - 12
                    const bottom = top + item.height + 24
                    const limit = Math.max(0, flick.contentHeight - flick.height)
                    if (top < flick.contentY) flick.contentY = Math.max(0, top)
                    else if (bottom > flick.contentY + flick.height) flick.contentY = Math.min(limit, bottom - flick.height)
                }
                Connections {
                    target: root.Window.window
                    function onActiveFocusItemChanged() { scroller.reveal(root.Window.activeFocusItem) }
                }
                ColumnLayout {
                    width: scroller.availableWidth - 48
                    x: 24
                    spacing: 0
                    Loader {
                        id: pageLoader
                        Layout.fillWidth: true
                        sourceComponent: root.shownPage === VantorelSettingsPage.Models ? modelsPage
                                       : root.shownPage === VantorelSettingsPage.Advanced ? advancedPage
                                       : root.shownPage === VantorelSettingsPage.Developer ? developerPage
                                       : root.shownPage === VantorelSettingsPage.Diagnostics ? diagnosticsPage : generalPage
                    }
                    Item { implicitHeight: 24 }
                }
            }

            // The status bar along the column's bottom: the model's last message, only while there
            // is one; once it has faded out it takes no height.
            Item {
                id: statusBar
                readonly property string message: root.model ? root.model.message : ""
                // The last message stays readable while the bar fades out.
                property string shown: message
                onMessageChanged: if (message !== "") shown = message
                readonly property real lineHeight: Math.ceil(fontMetrics.lineSpacing)
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: opacity > 0 ? Math.min(status.contentHeight, lineHeight * 3) + 22 : 0
                clip: true
                opacity: message !== "" ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                CornerFill {
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.22)
                    extendLeft: root.radius
                    extendTop: root.radius
                }
                Rectangle { width: parent.width; height: 1; color: SettingsPalette.separator }
                RecallSymbol {
                    id: statusSymbol
                    x: 24
                    y: 11 + 1 + (statusBar.lineHeight - 11) / 2
                    name: "info.circle.fill"
                    color: SettingsPalette.tertiaryLabel
                    pointSize: 11
                }
                TextEdit {
                    id: status
                    x: statusSymbol.x + 11 + 8
                    y: 11
                    width: Math.max(0, statusBar.width - x - 24)
                    height: Math.min(contentHeight, statusBar.lineHeight * 3)
                    text: statusBar.shown
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    color: SettingsPalette.secondaryLabel
                    selectionColor: SettingsPalette.accent
                    font.pixelSize: SettingsPalette.captionSize
                    clip: true
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: statusBar.message
                    FontMetrics { id: fontMetrics; font: status.font }
                }
            }
        }
    }

    // The window's outline, on the inside edge of its rounded shape, over everything else.
    Rectangle {
        anchors.fill: parent
        z: 1
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
    }

    // A fill that rounds only the window corners it touches: a rounded rectangle reaching past
    // the item's sides that lie inside the window, cut square there by the item's bounds.
    component CornerFill: Item {
        property alias color: shape.color
        property real extendLeft: 0
        property real extendTop: 0
        property real extendRight: 0
        clip: true
        Rectangle {
            id: shape
            x: -parent.extendLeft
            y: -parent.extendTop
            width: parent.width + parent.extendLeft + parent.extendRight
            height: parent.height + parent.extendTop
            radius: root.radius
        }
    }

    Component {
        id: generalPage
        SettingsGeneralPage { model: root.model ? root.model.general : null; view: root; hotKeys: root.hotKeys }
    }
    Component {
        id: modelsPage
        SettingsModelsPage {
            model: root.model ? root.model.models : null
            view: root
            statusMessage: root.model ? root.model.message : ""
        }
    }
    Component {
        id: advancedPage
        SettingsAdvancedPage { model: root.model ? root.model.advanced : null }
    }
    Component {
        id: developerPage
        ColumnLayout {
            spacing: 22
            SettingsSection {
                title: "Onboarding"
                footnote: "Reopens the first-run flow without changing downloads or other settings."
                SettingsRow {
                    title: "Replay onboarding"
                    SettingsButton { text: "Replay"; kind: SettingsButton.Prominent; onClicked: root.model.replayOnboarding() }
                }
            }
        }
    }
    Component {
        id: diagnosticsPage
        ColumnLayout {
            id: diagnostics
            // True for 2 s after a copy; a page shown anew starts with it false.
            property bool copied: false
            spacing: 22
            Timer { interval: 2000; running: diagnostics.copied; onTriggered: diagnostics.copied = false }
            SettingsSection {
                title: "Logs"
                footnote: "Attach this file when reporting a bug."
                SettingsPathRow {
                    title: "Log file"
                    path: root.model ? root.model.diagnostics.logFilePath : ""
                }
                SettingsFooterBar {
                    SettingsButton { text: "Reveal Log Folder"; onClicked: root.model.diagnostics.revealLogs() }
                    SettingsButton {
                        text: diagnostics.copied ? "Copied" : "Copy Report"
                        kind: diagnostics.copied ? SettingsButton.Prominent : SettingsButton.Standard
                        onClicked: { root.model.diagnostics.copyDiagnostics(); diagnostics.copied = true }
                    }
                }
            }
        }
    }
}
