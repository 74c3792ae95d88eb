import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Summaries

// The summary history document in a read-only TextEdit, with the cards, spine and marker
// painted beneath it. Every decision is the controller's.
Item {
    id: root

    required property HistoryDocumentController controller
    readonly property real contentHeight: controller.contentHeight

    Accessible.role: Accessible.List
    Accessible.name: "Summary history"

    HistoryDecorationItem {
        anchors.fill: parent
        highlightRect: root.controller.highlightRect
        hoverRect: root.controller.hoverRect
        contentY: flick.contentY
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: root.controller.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        onContentYChanged: root.controller.scrolled(contentY)
        onHeightChanged: root.controller.viewportHeight = height
        Component.onCompleted: root.controller.viewportHeight = height

        TextEdit {
            id: text
            objectName: "historyText"
            width: flick.width
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            color: "white"
            leftPadding: 8
            rightPadding: 8
            topPadding: 14
            bottomPadding: 14

            Component.onCompleted: root.controller.textDocument = text.textDocument
            onLinkActivated: link => root.controller.activateLink(link)

            HoverHandler {
                cursorShape: text.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                onPointChanged: root.controller.hoverAt(point.position.x - text.leftPadding,
                                                        point.position.y - text.topPadding)
                onHoveredChanged: if (!hovered) root.controller.hoverLeft()
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    const at = eventPoint.position
                    contextMenu.actions = root.controller.contextActions(at.x - text.leftPadding,
                                                                         at.y - text.topPadding)
                    if (contextMenu.actions.length > 0)
                        contextMenu.popup(text, at.x, at.y)
                }
            }
        }
    }

    Connections {
        target: root.controller
        function onScrollRequested(contentY) { flick.contentY = contentY }
    }

    Menu {
        id: contextMenu
        property var actions: []

        Instantiator {
            model: contextMenu.actions
            delegate: MenuItem {
                required property var modelData
                text: modelData.title
                onTriggered: root.controller.copyText(modelData.text)
            }
            onObjectAdded: (index, object) => contextMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => contextMenu.removeItem(object)
        }
    }
}
