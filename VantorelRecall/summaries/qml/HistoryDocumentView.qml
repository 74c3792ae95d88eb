import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Summaries

// The summary history document in a read-only TextEdit, with the cards, spine and marker
// painted beneath it and the playhead's and the pointer's time labels drawn again over it.
// Every decision is the controller's.
Item {
    id: root

    property HistoryDocumentController controller: null
    readonly property real contentHeight: controller ? controller.contentHeight : 0

    HistoryDecorationItem {
        anchors.fill: parent
        highlightRect: root.controller ? root.controller.highlightRect : Qt.rect(0, 0, 0, 0)
        hoverRect: root.controller ? root.controller.hoverRect : Qt.rect(0, 0, 0, 0)
        contentY: flick.contentY
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: root.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        onContentYChanged: if (root.controller) root.controller.scrolled(contentY)
        onHeightChanged: if (root.controller) root.controller.viewportHeight = height

        TextEdit {
            id: text
            objectName: "historyText"
            // The room above the text is the TextEdit's place, not its padding: it draws only
            // the blocks in view (the controller has it observe the viewport) and finds them in
            // coordinates without the padding, so padded it left lines near the top undrawn.
            // The controller's content height holds the room below.
            y: 14
            width: flick.width
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            color: "white"
            leftPadding: 8
            rightPadding: 8
            // Read as one read-only text, as a screen reader reads a document.
            Accessible.role: Accessible.EditableText
            Accessible.name: "Summary history"
            Accessible.readOnly: true
            Accessible.multiLine: true

            // A clicked link comes with its text selected, the toolkit's mark of the link in
            // focus: dropped first, or the rebuild keeps it as the user's selection.
            onLinkActivated: link => {
                text.deselect()
                if (root.controller)
                    root.controller.activateLink(link)
            }

            HoverHandler {
                cursorShape: text.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                onPointChanged: if (root.controller) root.controller.hoverAt(point.position.x - text.leftPadding,
                                                                             point.position.y - text.topPadding)
                onHoveredChanged: if (root.controller && !hovered) root.controller.hoverLeft()
            }

            // The playhead's and the pointer's time labels drawn over the text in their stronger
            // colours: moving either never edits the history document itself.
            Repeater {
                id: marks
                // Inside a mark, `text` is the mark's own.
                readonly property TextEdit history: text
                model: root.controller ? [root.controller.highlightMark, root.controller.hoverMark] : []
                delegate: TextEdit {
                    required property HistoryTimeLabelMark modelData
                    objectName: "timeLabelMark"
                    y: marks.history.topPadding + modelData.y
                    width: marks.history.width
                    leftPadding: marks.history.leftPadding
                    rightPadding: marks.history.rightPadding
                    wrapMode: marks.history.wrapMode
                    textFormat: TextEdit.RichText
                    readOnly: true
                    enabled: false
                    // Over a selection the history's own selected text shows.
                    visible: modelData.shown && (marks.history.selectionEnd <= modelData.start
                                                 || marks.history.selectionStart >= modelData.end)
                    Accessible.ignored: true
                    Component.onCompleted: modelData.textDocument = textDocument
                }
            }

            // Each link where its text lies, for a screen reader to find and press, and for Tab
            // to reach in the document's order: one that takes the keyboard scrolls into view,
            // and Return, Enter or Space open it.
            Repeater {
                id: links
                model: root.controller ? root.controller.links : []
                onItemAdded: Qt.callLater(root.keepKeyboard)
                delegate: Item {
                    id: link
                    required property historyLink modelData
                    objectName: "historyLink"
                    x: text.leftPadding + modelData.rect.x
                    y: text.topPadding + modelData.rect.y
                    width: modelData.rect.width
                    height: modelData.rect.height
                    // Every link stays in the Tab chain; only the links in view show, as only
                    // they are on the screen.
                    opacity: y + height > flick.contentY && y < flick.contentY + flick.height ? 1 : 0
                    activeFocusOnTab: true
                    // Whether Tab or Shift+Tab brought the keyboard here, as a control says, for
                    // the window's focus ring.
                    property bool visualFocus: false
                    onActiveFocusChanged: {
                        visualFocus = activeFocus && root.tabbing
                        if (!activeFocus)
                            return
                        root.tabbing = false
                        root.keyboardLink = modelData.address
                        root.reveal(link)
                    }
                    Keys.onPressed: event => {
                        // The keyboard goes on to the next link after this.
                        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                            root.tabbing = true
                        // The context menu's keys offer the copies a right click on the link does.
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
                            event.accepted = true
                            root.openContextMenu(link.x + 1, link.y + 1, link.x, link.y + link.height)
                            return
                        }
                        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
                        if (!plain || event.isAutoRepeat)
                            return
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                            event.accepted = true
                            if (root.controller)
                                root.controller.activateLink(modelData.address)
                        }
                    }
                    Accessible.role: Accessible.Link
                    Accessible.name: modelData.name
                    Accessible.onPressAction: if (root.controller) root.controller.activateLink(modelData.address)
                }
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    if (!root.controller)
                        return
                    const at = eventPoint.position
                    root.openContextMenu(at.x, at.y, at.x, at.y)
                }
            }
        }
    }

    // In a window of its own the view keeps the keyboard on a link while no control of the window
    // has it: on the link that last had it, once the document is rebuilt, else on the first.
    property bool holdsKeyboard: false
    property string keyboardLink: ""
    property bool tabbing: false
    function keepKeyboard() {
        const window = root.Window.window
        if (!root.holdsKeyboard || !window || !window.active)
            return
        if (window.activeFocusItem && window.activeFocusItem !== window.contentItem)
            return
        let first = null
        for (let i = 0; i < links.count; ++i) {
            const item = links.itemAt(i)
            if (!item)
                continue
            if (item.modelData.address === root.keyboardLink) {
                item.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
            if (!first)
                first = item
        }
        if (first)
            first.forceActiveFocus(Qt.OtherFocusReason)
    }
    Connections {
        target: root.holdsKeyboard ? root.Window.window : null
        function onActiveChanged() { Qt.callLater(root.keepKeyboard) }
        function onActiveFocusItemChanged() { Qt.callLater(root.keepKeyboard) }
    }

    // The copy actions offered at the text's point (x, y), in a menu at (menuX, menuY) of the text.
    function openContextMenu(x, y, menuX, menuY) {
        if (!root.controller)
            return
        contextMenu.actions = root.controller.contextActions(x - text.leftPadding, y - text.topPadding)
        if (contextMenu.actions.length > 0)
            contextMenu.popup(text, menuX, menuY)
    }

    // Scrolls the item into view, with a little room, when it is not.
    function reveal(item) {
        const top = item.mapToItem(flick.contentItem, 0, 0).y - 12
        const bottom = top + item.height + 24
        const limit = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(limit, bottom - flick.height)
    }

    // The controller takes over the document and the viewport as soon as it is given.
    onControllerChanged: attach()
    Component.onCompleted: attach()
    function attach() {
        if (!controller)
            return
        controller.viewportHeight = flick.height
        controller.textDocument = text.textDocument
    }

    // A selection that no longer fits the rebuilt text is dropped, not clipped.
    property int keptSelectionStart: 0
    property int keptSelectionEnd: 0

    Connections {
        target: root.controller
        function onScrollRequested(contentY) { flick.contentY = contentY }
        function onDocumentWillRebuild() {
            root.keptSelectionStart = text.selectionStart
            root.keptSelectionEnd = text.selectionEnd
        }
        function onDocumentRebuilt() {
            if (root.keptSelectionEnd > root.keptSelectionStart && root.keptSelectionEnd <= text.length)
                text.select(root.keptSelectionStart, root.keptSelectionEnd)
        }
    }

    Menu {
        id: contextMenu
        property var actions: []

        Instantiator {
            model: contextMenu.actions
            delegate: MenuItem {
                required property historyCopyAction modelData
                text: modelData.title
                onTriggered: if (root.controller) root.controller.copyText(modelData.text)
            }
            onObjectAdded: (index, object) => contextMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => contextMenu.removeItem(object)
        }
    }
}
