import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Settings

// A pop-up menu of settingsMenuOption values showing the selected option's title. Choosing reports
// `picked(id)`; the selection follows the model, never the click itself.
ComboBox {
    id: picker
    property var options: []
    property string selection: ""
    signal picked(string id)
    implicitHeight: 28
    implicitWidth: 176
    font.pixelSize: SettingsPalette.bodySize
    opacity: enabled ? 1 : 0.42
    leftPadding: 9
    rightPadding: 9 + 6 + 9
    model: picker.options
    textRole: "title"
    // A selection no option carries shows as itself.
    displayText: currentIndex >= 0 ? currentText : picker.selection
    currentIndex: SettingsMenu.selectedIndex(picker.options, picker.selection)
    // The box moves its index to the chosen entry itself; bound again, the index shows the
    // selection until the model takes the choice, and again when the model refuses it.
    onActivated: index => {
        picker.picked(picker.options[index].id)
        picker.currentIndex = Qt.binding(() => SettingsMenu.selectedIndex(picker.options, picker.selection))
    }
    contentItem: Text {
        text: picker.displayText
        textFormat: Text.PlainText
        font: picker.font
        color: SettingsPalette.label
        elide: Text.ElideMiddle
        verticalAlignment: Text.AlignVCenter
    }
    indicator: RecallSymbol {
        x: picker.width - 9 - width
        y: (picker.height - height) / 2
        name: "chevron.up.chevron.down"
        pointSize: 9
        color: SettingsPalette.tertiaryLabel
    }
    background: Rectangle {
        radius: 6
        color: picker.hovered ? SettingsPalette.controlHover : SettingsPalette.controlFill
        border.color: SettingsPalette.controlStroke
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
}
