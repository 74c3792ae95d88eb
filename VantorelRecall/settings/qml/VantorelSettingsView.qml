import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Settings

// The settings panel: sidebar of pages, a header with refresh and close, the selected page's
// sections, and a status bar with the model's last message. Any host shows it over any
// VantorelSettingsModeling; `closeRequested` is the host's close action.
Rectangle {
    id: root
    property var model: null
    property string page: "general"
    signal closeRequested()

    readonly property bool developerEnabled: root.model ? root.model.developerOptionsEnabled : false
    readonly property string shownPage: SettingsPageList.shownPage(root.page, root.developerEnabled)

    implicitWidth: 820
    implicitHeight: 620
    color: SettingsPalette.panel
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

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar: the product mark and one row per visible page.
        Rectangle {
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            color: SettingsPalette.sidebar
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                Text {
                    text: "Vantorel"
                    color: SettingsPalette.label
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    Layout.bottomMargin: 14
                    Layout.topMargin: 8
                    leftPadding: 8
                }
                Repeater {
                    model: SettingsPageList.visiblePages(root.developerEnabled)
                    delegate: Rectangle {
                        id: pageRow
                        required property var modelData
                        readonly property bool selected: root.shownPage === modelData.id
                        readonly property int badge: modelData.id === "models" && root.model ? root.model.queuedDownloadCount : 0
                        Layout.fillWidth: true
                        implicitHeight: 30
                        radius: 7
                        color: selected ? SettingsPalette.controlHover : hover.hovered ? SettingsPalette.controlFill : "transparent"
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        HoverHandler { id: hover }
                        TapHandler { onTapped: root.page = pageRow.modelData.id }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 8
                            Text {
                                text: pageRow.modelData.title
                                color: pageRow.selected ? SettingsPalette.label : SettingsPalette.secondaryLabel
                                font.pixelSize: 13
                                font.weight: pageRow.selected ? Font.DemiBold : Font.Normal
                                Layout.fillWidth: true
                            }
                            Rectangle {
                                visible: pageRow.badge >= 1
                                implicitWidth: badgeText.implicitWidth + 10
                                implicitHeight: 16
                                radius: 8
                                color: SettingsPalette.accent
                                Text { id: badgeText; anchors.centerIn: parent; text: pageRow.badge; color: "white"; font.pixelSize: 10 }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        // The page column: header, scrolling sections, status bar.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 18
                Layout.bottomMargin: 8
                Text {
                    text: SettingsPageList.title(root.shownPage)
                    color: SettingsPalette.label
                    font.pixelSize: SettingsPalette.pageTitleSize
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BusyIndicator {
                    running: root.model ? root.model.isRefreshing : false
                    visible: running
                    implicitWidth: 20
                    implicitHeight: 20
                }
                SettingsButton { text: "Refresh"; enabled: root.model !== null; onClicked: root.model.refresh() }
                SettingsButton { text: "Close"; onClicked: root.closeRequested() }
            }

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                ColumnLayout {
                    width: scroller.availableWidth - 36
                    x: 18
                    spacing: 20
                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: root.shownPage === "models" ? modelsPage
                                       : root.shownPage === "advanced" ? advancedPage
                                       : root.shownPage === "developer" ? developerPage
                                       : root.shownPage === "diagnostics" ? diagnosticsPage : generalPage
                    }
                    Item { implicitHeight: 12 }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 30
                color: SettingsPalette.sidebar
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 18
                    width: parent.width - 36
                    elide: Text.ElideRight
                    text: root.model && root.model.message !== "" ? root.model.message : "Ready"
                    color: SettingsPalette.secondaryLabel
                    font.pixelSize: SettingsPalette.captionSize
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }
        }
    }

    Component {
        id: generalPage
        SettingsGeneralPage { model: root.model }
    }
    Component {
        id: modelsPage
        SettingsModelsPage { model: root.model }
    }
    Component {
        id: advancedPage
        SettingsAdvancedPage { model: root.model }
    }
    Component {
        id: developerPage
        ColumnLayout {
            spacing: 20
            SettingsSection {
                title: "Onboarding"
                footnote: "Reopens the first-run flow without changing downloads or other settings."
                SettingsRow {
                    title: "Replay onboarding"
                    SettingsButton { text: "Replay"; kind: "prominent"; onClicked: root.model.replayOnboarding() }
                }
            }
        }
    }
    Component {
        id: diagnosticsPage
        ColumnLayout {
            id: diagnostics
            property bool copied: false
            spacing: 20
            Timer { interval: 2000; running: diagnostics.copied; onTriggered: diagnostics.copied = false }
            SettingsSection {
                title: "Logs"
                footnote: "Attach this file when reporting a bug."
                SettingsRow {
                    title: "Log file"
                    subtitle: root.model ? root.model.logFilePath : ""
                }
                SettingsRow {
                    separatorAbove: true
                    Item { Layout.fillWidth: true }
                    SettingsButton { text: "Reveal Log Folder"; onClicked: root.model.revealLogs() }
                    SettingsButton {
                        text: diagnostics.copied ? "Copied" : "Copy Report"
                        kind: diagnostics.copied ? "prominent" : "standard"
                        onClicked: { root.model.copyDiagnostics(); diagnostics.copied = true }
                    }
                }
            }
        }
    }
}
