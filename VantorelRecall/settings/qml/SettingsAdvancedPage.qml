import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Settings

// Advanced: the developer switch once unlocked, the capture cadence and the data locations.
// While developer options are locked the page listens for the unlock phrase.
ColumnLayout {
    id: page
    property var model: null
    readonly property var m: page.model
    spacing: 20
    focus: true

    SettingsUnlockMonitor {
        id: unlock
        onUnlocked: if (page.m) page.m.unlockDeveloperOptions()
    }
    Keys.onPressed: event => {
        if (page.m && !page.m.developerOptionsUnlocked)
            event.accepted = unlock.keyPressed(event.text, event.modifiers, event.isAutoRepeat, Date.now())
    }

    SettingsSection {
        visible: page.m !== null && page.m.developerOptionsUnlocked
        title: "Developer Options"
        SettingsRow {
            title: "Show developer settings"
            Switch {
                checked: page.m ? page.m.developerOptionsEnabled : false
                Accessible.name: "Show developer settings"
                onToggled: page.m.setDeveloperOptionsEnabled(checked)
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
        SettingsRow {
            title: "Vault"
            subtitle: page.m ? page.m.dataDirectoryPath : ""
            SettingsButton { text: "Show"; onClicked: page.m.reveal(page.m.dataDirectoryPath) }
        }
        SettingsRow {
            separatorAbove: true
            title: "Models"
            subtitle: page.m ? page.m.modelDirectoryPath : ""
            SettingsButton { text: "Show"; onClicked: page.m.reveal(page.m.modelDirectoryPath) }
        }
    }
}
