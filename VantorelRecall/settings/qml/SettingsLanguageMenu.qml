import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A language pop-up of {id, title} options showing the selected one's title, with a spinner
// while a language is being saved (both menus share that busy state and are disabled with it).
RowLayout {
    id: menu
    property var options: []
    property string selected: ""
    property bool busy: false
    signal chosen(string code)
    spacing: 8

    BusyIndicator {
        visible: menu.busy
        running: visible
        implicitWidth: 16
        implicitHeight: 16
    }
    ComboBox {
        Layout.minimumWidth: 132
        Layout.maximumWidth: 176
        implicitWidth: 176
        enabled: !menu.busy
        model: menu.options
        textRole: "title"
        Accessible.name: menu.Accessible.name
        currentIndex: {
            for (let i = 0; i < menu.options.length; ++i) {
                if (menu.options[i].id === menu.selected) return i
            }
            return -1
        }
        onActivated: index => menu.chosen(menu.options[index].id)
    }
}
