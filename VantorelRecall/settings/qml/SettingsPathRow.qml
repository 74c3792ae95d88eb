import QtQuick
import QtQuick.Layouts

// A row showing a file-system path the user can select and copy, with a "Show" button when the
// row has somewhere to go.
Item {
    id: row
    property string title: ""
    property string path: ""
    property bool revealable: false
    property bool separatorAbove: false
    signal show()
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
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: row.title
                color: SettingsPalette.label
                font.pixelSize: SettingsPalette.rowTitleSize
                font.weight: Font.Medium
            }
            TextEdit {
                text: row.path
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                color: SettingsPalette.secondaryLabel
                selectionColor: SettingsPalette.accent
                font.pixelSize: SettingsPalette.rowSubtitleSize
                Layout.fillWidth: true
                Accessible.name: row.title + " path"
            }
        }
        SettingsButton {
            visible: row.revealable
            text: "Show"
            Accessible.name: "Show " + row.title
            onClicked: row.show()
        }
    }
}
