import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Recall

// The search results at the bottom of the recall screen: one thumbnail per frame, oldest at the
// left, the selected one centred under the marker, and the hint line below.
Item {
    id: root

    property SearchFilmstripModel model: null

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 9

        Item {
            id: strip
            objectName: "filmstripStrip"
            width: parent.width
            height: 108
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Search results")

            onWidthChanged: if (root.model) root.model.viewportWidth = width
            Component.onCompleted: if (root.model) root.model.viewportWidth = width

            Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.001) }

            Item {
                id: cells
                x: root.model ? root.model.offset : 0
                width: root.model ? root.model.contentWidth : 0
                height: 108
                Behavior on x {
                    enabled: root.model ? !root.model.isScrubbing : false
                    NumberAnimation { duration: 160; easing.type: Easing.OutQuad }
                }

                // Keyed by moment: a cell whose moment stays in the window keeps its item (and its
                // thumbnail) as the selection moves; only the cells entering the window are made.
                Repeater {
                    model: KeyedRowList {
                        keyRole: "momentId"
                        rows: root.model ? root.model.cells : []
                    }
                    delegate: SearchFilmstripCell {
                        required property filmstripCell row
                        readonly property int frameIndex: row.index
                        objectName: "filmstripCell"
                        x: row.x
                        y: 8
                        cell: row
                        filmstrip: root.model
                        animates: root.model ? !root.model.isScrubbing : false
                        onTapped: root.model.tap(frameIndex)
                    }
                }
            }

            // The edge fade: the strip's ends fade into the backdrop.
            Rectangle {
                width: strip.width * (root.model ? root.model.edgeFade : 0)
                height: strip.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0.018, 0.016, 0.02, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.018, 0.016, 0.02, 0) }
                }
            }
            Rectangle {
                anchors.right: parent.right
                width: strip.width * (root.model ? root.model.edgeFade : 0)
                height: strip.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0.018, 0.016, 0.02, 0) }
                    GradientStop { position: 1; color: Qt.rgba(0.018, 0.016, 0.02, 1) }
                }
            }

            Rectangle {
                objectName: "filmstripMarker"
                width: 2
                height: 7
                x: strip.width / 2 - 1
                y: 0
                color: RecallPalette.ray
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 7
            RecallSymbol {
                name: "arrow.left.and.right"
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                pointSize: 10
            }
            Text {
                objectName: "filmstripHint"
                text: qsTr("Swipe or \u2190\u2192 to walk matches \u00B7 Esc to close")
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                font.pixelSize: 10
                font.weight: Font.Medium
            }
        }
    }
}
