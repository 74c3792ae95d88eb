import QtQuick
import QtQuick.Controls.Basic

// A button whose label shrinks to 0.96 and dims to 0.76 while pressed, eased out over 0.1 s;
// nothing else of its look is set here.
AbstractButton {
    id: control

    background: null
    scale: pressed ? 0.96 : 1
    opacity: pressed ? 0.76 : 1
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
}
