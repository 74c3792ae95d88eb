import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// General: recording, excluded apps and websites, storage and history, languages.
ColumnLayout {
    id: page
    property var model: null
    readonly property var m: page.model
    readonly property var storage: m ? m.storage : ({})
    spacing: 20

    SettingsSection {
        title: "Recording"
        SettingsRow {
            title: "Record audio"
            subtitle: "System sound and microphone, transcribed on this machine."
            Switch {
                checked: page.m ? page.m.recordAudio : false
                enabled: page.m !== null && !page.m.isUpdatingAudio
                Accessible.name: "Record audio"
                onToggled: page.m.setRecordAudio(checked)
            }
        }
    }

    SettingsSection {
        title: "Excluded apps"
        footnote: "Vantorel never records these apps. Password managers are always excluded."
        Repeater {
            model: page.m ? page.m.excludedApps : []
            delegate: SettingsRow {
                required property var modelData
                required property int index
                separatorAbove: index > 0
                title: modelData.name
                subtitle: modelData.bundleId
                iconSource: modelData.icon
                SettingsPill { visible: modelData.protected; text: "Always"; tone: "neutral" }
                SettingsButton {
                    visible: !modelData.protected
                    text: "Remove"
                    enabled: page.m !== null && !page.m.isUpdatingExclusions
                    onClicked: page.m.includeBundle(modelData.bundleId)
                }
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Exclude an app"
            ComboBox {
                id: appPicker
                implicitWidth: 240
                model: page.m && page.m.installedApps ? page.m.installedApps : []
                textRole: "name"
                displayText: "Choose an app…"
                enabled: page.m !== null && !page.m.isUpdatingExclusions && count > 0
                Accessible.name: "Choose an app to exclude"
                onActivated: index => page.m.excludeBundle(model[index].bundleId)
            }
        }
    }

    SettingsSection {
        title: "Excluded websites"
        Repeater {
            model: page.m ? page.m.excludedDomains : []
            delegate: SettingsRow {
                required property string modelData
                required property int index
                separatorAbove: index > 0
                title: modelData
                SettingsButton {
                    text: "Remove"
                    enabled: page.m !== null && !page.m.isUpdatingExclusions
                    onClicked: page.m.includeDomain(modelData)
                }
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Add a website"
            TextField {
                id: domainField
                implicitWidth: 220
                placeholderText: "example.com"
                Accessible.name: "Website to exclude"
                onAccepted: addDomain.clicked()
            }
            SettingsButton {
                id: addDomain
                text: "Exclude"
                enabled: page.m !== null && !page.m.isUpdatingExclusions && domainField.text.trim() !== ""
                onClicked: { page.m.excludeDomain(domainField.text); domainField.text = "" }
            }
        }
    }

    SettingsSection {
        title: "Storage"
        footnote: page.storage.diskShareText || ""
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 10
            SettingsStorageBar {
                Layout.fillWidth: true
                segments: page.storage.segments || []
                accessibleText: page.storage.segmentsText || ""
            }
            RowLayout {
                spacing: 24
                Repeater {
                    model: [["Memories", page.storage.vaultText], ["Models", page.storage.modelText],
                            ["Runtime", page.storage.runtimeText], ["Free", page.storage.freeText]]
                    delegate: ColumnLayout {
                        required property var modelData
                        spacing: 2
                        Text { text: modelData[1] || ""; color: SettingsPalette.label; font.pixelSize: 19; font.weight: Font.DemiBold }
                        Text { text: modelData[0]; color: SettingsPalette.tertiaryLabel; font.pixelSize: 11 }
                    }
                }
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Memory limit"
            subtitle: "The oldest memories make room when the vault reaches it."
            ComboBox {
                implicitWidth: 140
                readonly property var limits: [25e9, 50e9, 100e9, 250e9, 500e9, 1000e9]
                model: ["25 GB", "50 GB", "100 GB", "250 GB", "500 GB", "1 TB"]
                currentIndex: page.m ? limits.indexOf(page.m.storageLimitBytes) : 2
                enabled: page.m !== null && !page.m.isUpdatingStorageLimit
                Accessible.name: "Memory limit"
                onActivated: index => page.m.setStorageLimitBytes(limits[index])
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Delete history"
            subtitle: "Deletes the captured moments of the chosen span at once."
            SettingsButton { text: "Last hour"; kind: "destructive"; enabled: page.m !== null && !page.m.isClearingHistory; onClicked: page.m.clearHistory("last_hour") }
            SettingsButton { text: "Today"; kind: "destructive"; enabled: page.m !== null && !page.m.isClearingHistory; onClicked: page.m.clearHistory("today") }
            SettingsButton { text: "Everything"; kind: "destructive"; enabled: page.m !== null && !page.m.isClearingHistory; onClicked: page.m.clearHistory("all") }
        }
    }

    SettingsSection {
        title: "Language"
        SettingsRow {
            title: "Interface language"
            SettingsLanguageMenu {
                options: page.m ? page.m.uiLanguageOptions : []
                selected: page.m ? page.m.uiLanguage : ""
                enabled: page.m !== null && !page.m.isUpdatingLanguage
                Accessible.name: "Interface language"
                onChosen: code => page.m.setUiLanguage(code)
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Summary language"
            SettingsLanguageMenu {
                options: page.m ? page.m.summaryLanguageOptions : []
                selected: page.m ? page.m.summaryLanguage : ""
                enabled: page.m !== null && !page.m.isUpdatingLanguage
                Accessible.name: "Summary language"
                onChosen: code => page.m.setSummaryLanguage(code)
            }
        }
    }
}
