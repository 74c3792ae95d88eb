import QtQuick
import QtQuick.Controls.Basic

// The settings pages' single-line field (also for secrets, with echoMode set): plain, 28 high,
// padded 9, on the control fill with a hairline.
TextField {
    font.pixelSize: SettingsPalette.bodySize
    color: SettingsPalette.label
    placeholderTextColor: SettingsPalette.tertiaryLabel
    selectionColor: SettingsPalette.accent
    leftPadding: 9
    rightPadding: 9
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 28
    verticalAlignment: TextInput.AlignVCenter
    background: Rectangle {
        radius: 6
        color: SettingsPalette.controlFill
        border.color: SettingsPalette.controlStroke
    }
}
