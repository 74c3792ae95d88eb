import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Settings
import Vantorel.Chrome

// Advanced: the developer switch once unlocked, the command-line client, the capture cadence and
// the data locations. While developer options are locked the page takes the unlock phrase from the
// keys its host hands it (`takeUnlockKey`, true when the key was the phrase's).
ColumnLayout {
    id: page
    property AdvancedPageModel model: null
    readonly property var m: page.model
    spacing: 22

    function takeUnlockKey(event: KeyEvent): bool {
        if (!page.m || page.m.developerOptionsUnlocked) return false
        return unlock.keyPressed(event.text, event.modifiers, event.isAutoRepeat)
    }

    SettingsUnlockMonitor {
        id: unlock
        onUnlocked: if (page.m) page.m.unlockDeveloperOptions()
    }

    SettingsSection {
        visible: opacity > 0
        opacity: page.m !== null && page.m.developerOptionsUnlocked ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        title: "Developer Options"
        SettingsRow {
            title: "Show developer settings"
            SettingsSwitch {
                checked: page.m ? page.m.developerOptionsEnabled : false
                Accessible.name: "Show developer settings"
                onToggled: page.m.setDeveloperOptionsEnabled(checked)
            }
        }
    }

    SettingsSection {
        id: cli
        readonly property bool installed: page.m !== null && page.m.cliInstalled
        readonly property bool installing: page.m !== null && page.m.isInstallingCli
        title: "CLI for agents"
        footnote: "Installs `vantorel` to ~/.local/bin so coding agents can search your history. V0 installs the full developer CLI, which can also change settings and delete history."
        SettingsRow {
            title: cli.installed ? "vantorel is installed" : "vantorel CLI"
            subtitle: page.m ? page.m.cliStatus : ""
            subtitleLines: 3
            SettingsPill {
                text: cli.installed ? "Ready" : "Missing"
                tone: cli.installed ? SettingsTone.Positive : SettingsTone.Warning
            }
        }
        SettingsFooterBar {
            SettingsButton {
                text: cli.installed ? "Reinstall CLI" : "Install CLI"
                kind: cli.installed ? SettingsButton.Standard : SettingsButton.Prominent
                enabled: page.m !== null && !cli.installing
                onClicked: page.m.installCli()
            }
            RecallActivityIndicator {
                visible: cli.installing
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
        }
    }

    SettingsSection {
        title: "Capture cadence"
        SettingsRow {
            title: page.m ? page.m.captureCadenceTitle : "One still every 10 seconds"
            SettingsPill { text: "Fixed" }
        }
    }

    SettingsSection {
        title: "Locations"
        footnote: "Moving the vault to another disk is not available yet."
        SettingsPathRow {
            title: "Vault"
            path: page.m ? page.m.dataDirectoryPath : ""
            revealable: true
            onShow: page.m.reveal(page.m.dataDirectoryPath)
        }
        SettingsPathRow {
            separatorAbove: true
            title: "Models"
            path: page.m ? page.m.modelDirectoryPath : ""
            revealable: true
            onShow: page.m.reveal(page.m.modelDirectoryPath)
        }
    }
}
