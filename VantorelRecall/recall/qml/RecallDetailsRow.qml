import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Recall

// One row of the details' root list: symbol, title, up to two lines of subtitle and, when it
// leads somewhere, a chevron.
RecallPressButton {
    id: row

    property string symbol: ""
    property string title: ""
    property string subtitle: ""
    property bool hasAction: true
    signal activated()

    enabled: hasAction
    opacity: 1
    Accessible.name: title
    Accessible.description: subtitle
    onClicked: if (hasAction) row.activated()
    implicitHeight: contentItem.implicitHeight + 18

    contentItem: RowLayout {
        spacing: 10
        RecallSymbol {
            Layout.preferredWidth: 18
            Layout.leftMargin: 10
            name: row.symbol
            color: RecallPalette.ray
            pointSize: 13
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                color: RecallPalette.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                color: RecallPalette.textSecondary
                font.pixelSize: 11
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
        }
        RecallSymbol {
            visible: row.hasAction
            Layout.leftMargin: 8
            Layout.rightMargin: 10
            name: "chevron.right"
            color: RecallPalette.textTertiary
            pointSize: 11
        }
    }
}
