import QtQuick
import QtQuick.Layouts

// One row of a card: an optional icon, the title over an optional subtitle, and trailing content.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property int subtitleLines: 0
    property string iconSource: ""
    property bool separatorAbove: false
    default property alias trailing: trailingBox.data
    Layout.fillWidth: true
    implicitHeight: Math.max(46, line.implicitHeight + 22)
    Accessible.role: Accessible.Row
    Accessible.name: row.title

    Rectangle {
        visible: row.separatorAbove
        x: 14
        width: parent.width - 14
        height: 1
        color: SettingsPalette.separator
    }
    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12
        Image {
            visible: row.iconSource !== ""
            source: row.iconSource
            sourceSize.width: 24
            sourceSize.height: 24
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: row.title
                color: SettingsPalette.label
                font.pixelSize: SettingsPalette.rowTitleSize
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                visible: row.subtitle !== ""
                text: row.subtitle
                color: SettingsPalette.secondaryLabel
                font.pixelSize: SettingsPalette.rowSubtitleSize
                wrapMode: Text.WordWrap
                maximumLineCount: row.subtitleLines > 0 ? row.subtitleLines : 100
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: trailingBox
            spacing: 8
        }
    }
}
