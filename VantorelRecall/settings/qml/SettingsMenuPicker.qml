import QtQuick
import QtQuick.Controls.Basic

// A pop-up menu of {id, title} options showing the selected option's title. Choosing reports
// `picked(id)`; the selection follows the model, never the click itself.
ComboBox {
    id: picker
    property var options: []
    property string selection: ""
    // Shown instead of the selected title (a menu that acts, like "Choose App…").
    property string placeholder: ""
    signal picked(string id)
    implicitHeight: 28
    implicitWidth: 176
    font.pixelSize: SettingsPalette.bodySize
    opacity: enabled ? 1 : 0.45
    model: picker.options
    textRole: "title"
    displayText: picker.placeholder !== "" ? picker.placeholder : currentText
    currentIndex: {
        for (let i = 0; i < picker.options.length; ++i) {
            if (picker.options[i].id === picker.selection) return i
        }
        return -1
    }
    onActivated: index => picker.picked(picker.options[index].id)
    background: Rectangle {
        radius: 6
        color: picker.hovered ? SettingsPalette.controlHover : SettingsPalette.controlFill
        border.color: SettingsPalette.controlStroke
    }
}
