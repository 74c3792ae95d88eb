import QtQuick
import QtQuick.Controls.Basic

// A chat button without chrome of its own: its content shrinks to 96 % and dims to 82 % while
// pressed. The content item is the button's whole look. Tab reaches it; a click leaves the
// keyboard where it was, in the message field.
AbstractButton {
    id: button

    property string help: ""

    padding: 0
    hoverEnabled: true
    background: null
    focusPolicy: Qt.TabFocus
    scale: pressed ? 0.96 : 1
    opacity: pressed ? 0.82 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }

    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.name: help !== "" ? help : text
}
