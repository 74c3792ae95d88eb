import QtQuick
import QtQuick.Layouts

// A titled card of rows, with an optional footnote under it.
ColumnLayout {
    id: section
    property string title: ""
    property string footnote: ""
    default property alias content: card.data
    spacing: 8
    Layout.fillWidth: true

    Text {
        visible: section.title !== ""
        text: section.title.toUpperCase()
        font.pixelSize: SettingsPalette.sectionTitleSize
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: SettingsPalette.tertiaryLabel
        leftPadding: 2
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight
        radius: 10
        color: SettingsPalette.cardFill
        border.color: SettingsPalette.cardStroke
        ColumnLayout {
            id: card
            width: parent.width
            spacing: 0
        }
    }
    Text {
        visible: section.footnote !== ""
        text: section.footnote
        font.pixelSize: SettingsPalette.captionSize
        color: SettingsPalette.tertiaryLabel
        wrapMode: Text.WordWrap
        leftPadding: 2
        Layout.fillWidth: true
    }
}
