import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome

// A language pop-up of settingsMenuOption values, with a spinner while a language is being saved (both
// menus share that busy state and are disabled with it).
RowLayout {
    id: menu
    property var options: []
    property string selected: ""
    property bool busy: false
    signal chosen(string code)
    spacing: 8

    RecallActivityIndicator {
        visible: menu.busy
        running: visible
        implicitWidth: 16
        implicitHeight: 16
    }
    SettingsMenuPicker {
        Layout.minimumWidth: 132
        Layout.maximumWidth: 176
        enabled: !menu.busy
        options: menu.options
        selection: menu.selected
        Accessible.name: menu.Accessible.name
        onPicked: id => menu.chosen(id)
    }
}
