import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vantorel.Chrome

// One page of the settings sidebar: its symbol, title and a count (shown from 1). A click is
// `clicked()`; the press feedback is the chrome's. A tab, so that a reader is told it is one; the
// page shown is `isSelected`, not the tab's own checked state.
T.TabButton {
    id: row
    property string title: ""
    property string symbol: ""
    // Shown instead of `symbol` while the page is selected.
    property string selectedSymbol: symbol
    property bool isSelected: false
    property int badge: 0

    implicitHeight: 32
    hoverEnabled: true
    checkable: false
    Accessible.name: row.title
    Accessible.selected: row.isSelected
    padding: 0
    leftPadding: 10
    rightPadding: 10

    contentItem: RecallGlassPressStyle {
        pressed: row.pressed
        RowLayout {
            anchors.fill: parent
            spacing: 10
            Item {
                implicitWidth: 17
                implicitHeight: 17
                RecallSymbol {
                    anchors.centerIn: parent
                    name: row.isSelected ? row.selectedSymbol : row.symbol
                    pointSize: 12.5
                    color: row.isSelected ? SettingsPalette.accent
                         : row.hovered ? SettingsPalette.label : SettingsPalette.secondaryLabel
                }
            }
            Text {
                text: row.title
                textFormat: Text.PlainText
                color: row.isSelected ? SettingsPalette.label : SettingsPalette.secondaryLabel
                font.pixelSize: 13
                font.weight: row.isSelected ? Font.DemiBold : Font.Normal
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            Rectangle {
                visible: row.badge >= 1
                // As wide as its count (the one child) and some room.
                implicitWidth: children[0].implicitWidth + 12
                implicitHeight: 16
                radius: 8
                color: Qt.rgba(SettingsPalette.accent.r, SettingsPalette.accent.g, SettingsPalette.accent.b, 0.18)
                Text {
                    anchors.centerIn: parent
                    text: row.badge
                    color: SettingsPalette.accent
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
            }
        }
    }
    background: Rectangle {
        radius: 7
        color: row.isSelected ? Qt.rgba(1, 1, 1, 0.085) : row.hovered ? Qt.rgba(1, 1, 1, 0.045) : "transparent"
    }
}
