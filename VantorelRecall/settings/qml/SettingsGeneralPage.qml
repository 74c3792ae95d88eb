pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Overlay
import Vantorel.Settings

// General: the global shortcut, audio capture, languages, excluded apps and websites, storage
// and deleting history. `view` keeps the drafts that outlive a page switch.
ColumnLayout {
    id: page
    property GeneralPageModel model: null
    property var view: null
    // The shared hot-key store; the shortcut section is left out where no host gave one.
    property RecallHotKeyStore hotKeys: null
    readonly property GeneralPageModel m: page.model
    readonly property bool updatingExclusions: m !== null && m.isUpdatingExclusions
    spacing: 22

    // Set by a submit so the field keeps the keyboard focus when it moves between the empty row
    // and the footer.
    property bool domainFocusWanted: false

    function submitDomain() {
        const typed = domainField.text
        if (typed.trim() === "" || !page.m) return
        domainsFocus.removedAt = -1
        domainField.text = ""
        if (page.view) page.view.domainDraft = ""
        page.m.exclude(ExclusionKind.WebDomain, typed)
        page.domainFocusWanted = true
        domainField.forceActiveFocus()
    }

    SettingsSection {
        visible: page.hotKeys !== null
        title: "Opening Vantorel"
        footnote: !page.hotKeys ? "" : page.hotKeys.failure !== "" ? page.hotKeys.failure : page.hotKeys.systemConflictNote
        SettingsRow {
            title: "Global shortcut"
            subtitle: page.hotKeys && page.hotKeys.isRecording
                      ? "Listening \u2014 press the keys you want, or esc to keep the current one."
                      : "Click the keys to record a new combination."
            SettingsButton {
                visible: page.hotKeys !== null && !page.hotKeys.isDefault && !page.hotKeys.isRecording
                text: "Reset"
                onClicked: page.hotKeys.restoreDefault()
            }
            RecallHotKeyField {
                store: page.hotKeys
                size: RecallKeycap.Compact
            }
        }
    }

    SettingsSection {
        title: "Capture"
        SettingsRow {
            title: "Record audio"
            subtitle: "System audio and microphone for transcripts. Recordings already in the vault stay."
            SettingsSwitch {
                id: audioSwitch
                checked: page.m ? page.m.recordAudio : false
                enabled: page.m !== null && !page.m.isUpdatingAudio
                Accessible.name: "Record audio"
                onToggled: page.m.setRecordAudio(checked)
                // A toggle moves the switch itself; once the daemon has answered it shows the
                // model's value again, the old one after a refusal.
                Connections {
                    target: page.m
                    function onIsUpdatingAudioChanged() {
                        if (!page.m.isUpdatingAudio) audioSwitch.checked = Qt.binding(() => page.m ? page.m.recordAudio : false)
                    }
                }
                // In the free half of the dimmed switch's track while the choice is saved: beside
                // the switch, the spinner would take the subtitle's room and wrap it anew.
                RecallActivityIndicator {
                    // The track starts at the left padding and is 32 wide, the knob 14 at one end.
                    x: audioSwitch.leftPadding + (audioSwitch.checked ? 3 : 17)
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.m !== null && page.m.isUpdatingAudio
                    running: visible
                    width: 12
                    height: 12
                }
            }
        }
    }

    SettingsSection {
        title: "Language"
        SettingsRow {
            title: "Interface"
            // No translation ships with this build: the choice is kept, and says so.
            subtitle: "English only in this build; the choice is kept."
            SettingsLanguageMenu {
                options: page.m ? page.m.uiLanguageOptions : []
                selected: page.m ? page.m.uiLanguage : "auto"
                busy: page.m !== null && page.m.isUpdatingLanguage
                Accessible.name: "Interface language"
                onChosen: code => page.m.setUiLanguage(code)
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Summaries"
            SettingsLanguageMenu {
                options: page.m ? page.m.summaryLanguageOptions : []
                selected: page.m ? page.m.summaryLanguage : "auto"
                busy: page.m !== null && page.m.isUpdatingLanguage
                Accessible.name: "Summary language"
                onChosen: code => page.m.setSummaryLanguage(code)
            }
        }
    }

    // The applications the user may still exclude, in the one application chooser.
    component ChooseAppButton: SettingsButton {
        id: chooseApp
        text: "Choose App\u2026"
        enabled: page.m !== null && !page.updatingExclusions
        onClicked: {
            appsFocus.removedAt = -1
            appChooser.openFrom(chooseApp)
        }
    }

    // The keyboard stays with an exclusion list as it changes: on the control that had it while
    // the change only disables it, else on the row that takes a removed one's place (or the one
    // above), else on the control that adds to the list.
    component ExclusionFocus: FocusLanding {
        required property Repeater rows
        required property Item adder
        // The row whose "Include" was pressed last; none once a control adds to the list.
        property int removedAt: -1
        onFell: lost => land(lost && lost.visible ? lost : successor())
        function successor(): Item {
            const at = removedAt
            if (at >= 0) {
                for (let i = Math.min(at, rows.count - 1); i >= 0; --i) {
                    const row = rows.itemAt(i)
                    if (row && row.includeButton.visible) return row.includeButton
                }
            }
            return adder
        }
    }

    ApplicationChooser {
        id: appChooser
        message: "Choose an app Vantorel should never record."
        dimRadius: 14  // the settings view's rounded shape, in a window of its own
        applications: page.m && page.m.installedApps ? page.m.installedApps : []
        onChosen: bundleId => page.m.exclude(ExclusionKind.Application, bundleId)
    }

    SettingsSection {
        id: appsSection
        title: "Excluded apps"
        readonly property var apps: page.m ? page.m.excludedApps : []
        ExclusionFocus {
            id: appsFocus
            area: appsSection
            rows: appRows
            adder: appsSection.apps.length === 0 ? chooseFirstApp : chooseMoreApps
        }
        SettingsRow {
            visible: appsSection.apps.length === 0
            title: "Nothing excluded"
            ChooseAppButton { id: chooseFirstApp }
        }
        Repeater {
            id: appRows
            model: appsSection.apps
            delegate: SettingsRow {
                id: appRow
                required property excludedApplication modelData
                required property int index
                readonly property Item includeButton: includeApp
                separatorAbove: index > 0
                title: appRow.modelData.name
                subtitle: appRow.modelData.bundleId !== appRow.modelData.name ? appRow.modelData.bundleId : ""
                iconSource: appRow.modelData.icon
                RowLayout {
                    visible: appRow.modelData.isProtected
                    spacing: 5
                    RecallSymbol {
                        name: "lock.fill"
                        pointSize: SettingsPalette.rowSubtitleSize
                        color: SettingsPalette.secondaryLabel
                    }
                    Text {
                        text: "Always excluded"
                        color: SettingsPalette.secondaryLabel
                        font.pixelSize: SettingsPalette.rowSubtitleSize
                    }
                }
                SettingsButton {
                    id: includeApp
                    visible: !appRow.modelData.isProtected
                    text: "Include"
                    Accessible.name: "Include " + appRow.modelData.name
                    enabled: !page.updatingExclusions
                    onClicked: {
                        appsFocus.removedAt = appRow.index
                        page.m.include(ExclusionKind.Application, appRow.modelData.bundleId)
                    }
                }
            }
        }
        SettingsFooterBar {
            visible: appsSection.apps.length > 0
            ChooseAppButton { id: chooseMoreApps }
        }
    }

    SettingsSection {
        id: domainsSection
        title: "Excluded websites"
        readonly property var domains: page.m ? page.m.excludedDomains : []
        ExclusionFocus { id: domainsFocus; area: domainsSection; rows: domainRows; adder: domainField }
        SettingsRow {
            visible: domainsSection.domains.length === 0
            title: "Nothing excluded"
            Item { id: emptySlot; implicitWidth: domainEntry.implicitWidth; implicitHeight: domainEntry.implicitHeight }
        }
        Repeater {
            id: domainRows
            model: domainsSection.domains
            delegate: SettingsRow {
                id: domainRow
                required property string modelData
                required property int index
                readonly property Item includeButton: includeDomain
                separatorAbove: index > 0
                title: modelData
                SettingsButton {
                    id: includeDomain
                    text: "Include"
                    Accessible.name: "Include " + domainRow.modelData
                    enabled: !page.updatingExclusions
                    onClicked: {
                        domainsFocus.removedAt = domainRow.index
                        page.m.include(ExclusionKind.WebDomain, domainRow.modelData)
                    }
                }
            }
        }
        SettingsFooterBar {
            visible: domainsSection.domains.length > 0
            Item { id: footerSlot; implicitWidth: domainEntry.implicitWidth; implicitHeight: domainEntry.implicitHeight }
        }
    }

    // The add-domain field and its button, in the empty row or the footer; the field itself is
    // never disabled.
    RowLayout {
        id: domainEntry
        parent: domainsSection.domains.length === 0 ? emptySlot : footerSlot
        spacing: 7
        onParentChanged: if (page.domainFocusWanted) domainField.forceActiveFocus()
        SettingsTextField {
            id: domainField
            Layout.preferredWidth: 150
            placeholderText: "bank.example.com"
            text: page.view ? page.view.domainDraft : ""
            Accessible.name: "Website to exclude"
            onTextEdited: {
                page.domainFocusWanted = false
                if (page.view) page.view.domainDraft = text
            }
            onAccepted: page.submitDomain()
        }
        SettingsButton {
            text: "Exclude"
            enabled: !page.updatingExclusions && domainField.text.trim() !== ""
            onClicked: page.submitDomain()
        }
    }

    SettingsStorageSection { model: page.m }

    SettingsSection {
        title: "Delete history"
        footnote: "Deleted moments are removed from this computer and cannot be recovered."
        SettingsRow {
            title: "Remove captured moments"
            RowLayout {
                spacing: 7
                enabled: page.m !== null && !page.m.isClearingHistory
                SettingsButton { text: "Last hour"; onClicked: page.m.clearHistory(HistorySpan.LastHour) }
                SettingsButton { text: "Today"; onClicked: page.m.clearHistory(HistorySpan.Today) }
                SettingsButton { text: "Everything"; kind: SettingsButton.Destructive; onClicked: page.m.clearHistory(HistorySpan.All) }
            }
        }
    }
}
