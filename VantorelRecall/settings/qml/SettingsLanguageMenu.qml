import QtQuick
import QtQuick.Controls.Basic

// A pop-up of {id, title} options showing the selected one's title.
ComboBox {
    id: menu
    property var options: []
    property string selected: ""
    signal chosen(string code)
    implicitWidth: 200
    model: menu.options
    textRole: "title"
    currentIndex: {
        for (let i = 0; i < menu.options.length; ++i) {
            if (menu.options[i].id === menu.selected) return i
        }
        return -1
    }
    onActivated: index => menu.chosen(menu.options[index].id)
}
