import QtQuick

// The press feedback of glass buttons, for a button's label: while `pressed` the label shrinks to
// 0.96 about its centre and dims to 0.82, easing out over 0.1 s. Wrap only the label in it; the
// glass surface lies outside the button and keeps its size and opacity.
//     contentItem: RecallGlassPressStyle { pressed: button.pressed; RecallSymbol { ... } }
Item {
    id: root

    property bool pressed: false
    default property alias label: holder.data

    // The largest label's own size: the labels are laid out inside this item, so its
    // childrenRect would depend on the size it sets.
    implicitWidth: Math.max(0, ...Array.from(holder.children, label => label.implicitWidth))
    implicitHeight: Math.max(0, ...Array.from(holder.children, label => label.implicitHeight))

    Item {
        id: holder
        objectName: "pressedLabel"
        anchors.fill: parent
        transformOrigin: Item.Center
        scale: root.pressed ? 0.96 : 1.0
        opacity: root.pressed ? 0.82 : 1.0
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
        Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }
}
