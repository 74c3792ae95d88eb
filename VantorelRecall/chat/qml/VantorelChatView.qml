import QtQuick
import Vantorel.Chrome
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chat
import Vantorel.Timeline

// The chat window: the stored conversations on the left; the selected conversation's title bar,
// transcript, status strip and composer on the right. It owns no chat data: it reads the chat
// model and calls its operations. It keeps only the transcript's follow-the-end state, afresh
// for every new instance. `close` is the host's close action; `openMoment` opens a cited moment.
Rectangle {
    id: root

    property var model: null
    property ChatThumbnailLoader thumbnailLoader: null
    // Whether the host opens cited moments; citation cards are disabled otherwise.
    property bool canOpenMoment: true
    // False: 960 x 660, unless the host anchors it smaller on a small screen. True: fills its
    // container, at least 720 x 480.
    property bool fillsAvailableSpace: false
    signal close()
    signal openMoment(string momentID)

    readonly property var bubbleRows: model ? model.bubbles : []
    // Cited moments no longer in the history: neither their cards nor their links open.
    readonly property var goneMomentIDs: model ? model.goneMomentIDs : []
    readonly property bool isSending: model ? model.isSending : false
    readonly property string lastBubbleText: bubbleRows.length > 0 ? bubbleRows[bubbleRows.length - 1].text : ""

    implicitWidth: 960
    implicitHeight: 660
    width: fillsAvailableSpace && parent ? Math.max(parent.width, 720) : 960
    height: fillsAvailableSpace && parent ? Math.max(parent.height, 480) : 660
    radius: 14
    color: ChatPalette.panel
    Accessible.role: Accessible.Pane
    Accessible.name: "Chat"

    // The controls' own colours follow the dark palette.
    palette.window: ChatPalette.panel
    palette.windowText: ChatPalette.label
    palette.text: ChatPalette.label
    palette.toolTipBase: "#1f1d22"
    palette.toolTipText: ChatPalette.label
    palette.dark: ChatPalette.accent

    Component.onCompleted: if (model) model.startRefresh()

    ChatScrollFollower {
        id: follower
        onScrollRequestChanged: Qt.callLater(root.scrollToLatest)
    }
    onLastBubbleTextChanged: follower.contentChanged()
    onIsSendingChanged: follower.sendingChanged(isSending)
    Connections {
        target: root.model
        ignoreUnknownSignals: true
        function onSelectedIDChanged() { follower.selectionChanged() }
    }

    // A request made while the user is scrolling waits for the end of that scroll, whose report
    // asks again when it ends near the end: moving the view under the user's fingers would snap
    // every small touchpad step back, so a slow scroll could never leave the end.
    function scrollToLatest() {
        if (follower.scrollRequest > 0 && !transcript.userScrolling)
            transcript.positionViewAtEnd()
    }
    function reportScroll(userScrolling) {
        const distance = (transcript.originY + transcript.contentHeight) - (transcript.contentY + transcript.height)
        follower.report(isNaN(distance) ? 0 : distance, userScrolling)
    }
    // Citation and web links: moment links go to the host, allowed web links to the browser;
    // everything else is refused.
    function activateLink(link) {
        const momentID = ChatLinks.momentID(link)
        if (momentID !== "") {
            if (canOpenMoment && goneMomentIDs.indexOf(momentID) < 0)
                openMoment(momentID)
            return
        }
        ChatLinks.openWebLink(link)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The sidebar's fill follows the window's rounded leading corners.
        Item {
            Layout.preferredWidth: 228
            Layout.fillHeight: true
            clip: true
            Rectangle {
                width: parent.width + 14
                height: parent.height
                radius: 14
                color: ChatPalette.sidebar
            }
            ColumnLayout {
                id: sidebar
                anchors.fill: parent
                anchors.margins: 12
                spacing: 14

                // The keyboard stays in the list as a conversation goes: on the one that takes its
                // place (or the one above), else on "New conversation".
                FocusLanding {
                    id: conversationFocus
                    property int removedAt: -1
                    area: sidebar
                    onFell: lost => land(lost && lost.visible ? lost : successor())
                    function successor(): Item {
                        conversationList.forceLayout()
                        const at = Math.min(removedAt, conversationList.count - 1)
                        const taking = at >= 0 ? conversationList.itemAtIndex(at) : null
                        if (taking)
                            return taking
                        return newConversation
                    }
                }

                Row {
                    Layout.leftMargin: 8
                    Layout.topMargin: 6
                    spacing: 9
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 16; height: 2; color: ChatPalette.accent }
                    Text {
                        text: "VANTOREL"
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        font.letterSpacing: 1.1
                        color: ChatPalette.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Vantorel"
                    }
                }
                ChatPressButton {
                    id: newConversation
                    objectName: "chat-new-conversation"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    text: "New conversation"
                    onClicked: if (root.model) root.model.startNew()
                    contentItem: Rectangle {
                        radius: 8
                        color: ChatPalette.card
                        border.width: 1
                        border.color: ChatPalette.cardStroke
                        Row {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            RecallSymbol { name: "plus"; pointSize: 13; color: ChatPalette.label }
                            Text { text: "New conversation"; font.pixelSize: 13; font.weight: Font.Medium; color: ChatPalette.label }
                        }
                    }
                }
                Row {
                    objectName: "chat-list-loading"
                    visible: root.model !== null && root.model.isLoadingList && root.model.conversations.length === 0
                    Layout.leftMargin: 8
                    spacing: 8
                    RecallActivityIndicator {
                        width: 14
                        height: 14
                        color: ChatPalette.accent
                        running: parent.visible
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Loading\u2026"
                        font.pixelSize: 11
                        color: ChatPalette.tertiary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "chat-list-empty"
                    visible: !(root.model !== null && root.model.isLoadingList) && conversationList.count === 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    // Until the daemon has listed them, or after it could not.
                    text: root.model !== null && root.model.isListFromDaemon
                          ? "Past conversations will land here."
                          : "Past conversations will land here once vantoreld can list them."
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: ChatPalette.tertiary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ListView {
                    id: conversationList
                    objectName: "chat-conversation-list"
                    visible: count > 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 2
                    boundsBehavior: Flickable.StopAtBounds
                    model: KeyedRowList {
                        keyRole: "id"
                        rows: root.model ? root.model.conversations : []
                    }
                    delegate: ChatConversationRow {
                        required property chatConversationEntry row
                        required property int index
                        readonly property string conversationID: row.id
                        width: ListView.view.width
                        conversation: row
                        isSelected: root.model !== null && root.model.selectedID === conversationID
                        onSelect: root.model.startSelect(conversationID)
                        onDeleteConversation: {
                            conversationFocus.removedAt = index
                            root.model.startDelete(conversationID)
                        }
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
                Item {
                    visible: !conversationList.visible
                    Layout.fillHeight: true
                }
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: ChatPalette.separator
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Title bar.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 16
                Layout.bottomMargin: 12
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "chat-title"
                        Layout.fillWidth: true
                        text: root.model ? root.model.selectedTitle : "New conversation"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: ChatPalette.label
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        text: "Ask anything Vantorel has already seen."
                        font.pixelSize: 11
                        color: ChatPalette.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                ChatContextMeter {
                    visible: root.model !== null && root.model.contextUsage.present
                    Binding on usage { when: root.model !== null; value: root.model ? root.model.contextUsage : undefined }
                }
                RecallActivityIndicator {
                    color: ChatPalette.accent
                    visible: root.model !== null && root.model.isLoadingHistory
                    running: visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                ChatIconButton {
                    objectName: "chat-close"
                    symbol: "xmark"
                    help: "Close chat"
                    onClicked: root.close()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: ChatPalette.separator
            }

            // Transcript.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ScrollFence {
                    anchors.fill: parent
                }
                ListView {
                    id: transcript
                    objectName: "chat-transcript"
                    anchors.fill: parent
                    clip: true
                    spacing: 14
                    boundsBehavior: Flickable.StopAtBounds
                    Accessible.role: Accessible.List
                    Accessible.name: "Transcript"
                    model: KeyedRowList {
                        keyRole: "id"
                        rows: root.bubbleRows
                    }
                    header: Item {
                        width: ListView.view.width
                        height: emptyState.visible ? emptyState.height + 48 + 16 : 16
                        Column {
                            id: emptyState
                            objectName: "chat-empty-state"
                            visible: root.bubbleRows.length === 0 && !root.isSending
                            x: 20
                            y: 48 + 16
                            width: Math.min(420, parent.width - 40)
                            spacing: 10
                            Rectangle { width: 22; height: 2; color: ChatPalette.accent }
                            Text {
                                text: "Nothing asked yet"
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                color: ChatPalette.label
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "Vantorel will look things up as it goes \u2014 no seeded dump of your day, just the tools it needs."
                                font.pixelSize: 13
                                color: ChatPalette.secondary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                    footer: Item {
                        objectName: "vantorel-chat-bottom-anchor"
                        width: ListView.view.width
                        height: 16 + 1
                    }
                    delegate: Loader {
                        id: entry
                        required property chatBubbleRow row
                        x: 20
                        width: ListView.view.width - 40
                        sourceComponent: row.role === ChatBubbleRole.Compaction ? compactionEntry : bubbleEntry
                        Component {
                            id: compactionEntry
                            ChatCompactionRule {
                                readonly property chatBubbleRow notice: entry.row
                                text: notice.text
                            }
                        }
                        Component {
                            id: bubbleEntry
                            ChatBubbleView {
                                bubble: entry.row
                                thumbnailLoader: root.thumbnailLoader
                                canOpenMoment: root.canOpenMoment
                                goneMomentIDs: root.goneMomentIDs
                                onOpenMoment: id => root.openMoment(id)
                                onLinkActivated: link => root.activateLink(link)
                            }
                        }
                    }
                    ScrollBar.vertical: ScrollBar {
                        id: transcriptScrollBar
                        onPressedChanged: if (!pressed) root.reportScroll(true)
                    }
                    readonly property bool userScrolling: moving || transcriptScrollBar.pressed

                    onContentYChanged: root.reportScroll(userScrolling)
                    onContentHeightChanged: root.reportScroll(userScrolling)
                    onHeightChanged: root.reportScroll(userScrolling)
                    // The report at the end of a user scroll still counts as the user's.
                    onMovementEnded: root.reportScroll(true)
                    Component.onCompleted: root.reportScroll(false)
                }
                ChatLatestButton {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 14
                    opacity: follower.showsLatestButton ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 160 } }
                    onClicked: follower.followLatest()
                }
            }

            // Status strip: the error, else the status; nothing when the shown one is empty.
            Rectangle {
                id: statusStrip
                objectName: "chat-status-strip"
                readonly property string message: root.model
                    ? (root.model.hasErrorMessage ? root.model.errorMessage : root.model.statusMessage)
                    : ""
                visible: message !== ""
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? statusRow.implicitHeight + 20 : 0
                color: Qt.rgba(0, 0, 0, 0.22)
                Rectangle { width: parent.width; height: 1; color: ChatPalette.separator }
                Row {
                    id: statusRow
                    x: 20
                    y: 10
                    width: parent.width - 40
                    spacing: 8
                    RecallSymbol { y: 1; name: "info.circle.fill"; pointSize: 11; color: ChatPalette.tertiary }
                    TextEdit {
                        objectName: "chat-status"
                        width: statusRow.width - 20
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: statusStrip.message
                        font.pixelSize: 11
                        color: ChatPalette.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            // Composer.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: composerRow.implicitHeight + 28
                color: "transparent"
                Rectangle { width: parent.width; height: 1; color: ChatPalette.separator }
                RowLayout {
                    id: composerRow
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    anchors.topMargin: 14
                    anchors.bottomMargin: 14
                    spacing: 10
                    ChatComposerField {
                        id: composer
                        objectName: "chat-composer"
                        // The keyboard starts here when the window takes it.
                        focus: true
                        Layout.fillWidth: true
                        Layout.minimumHeight: 44
                        Layout.maximumHeight: 120
                        Layout.preferredHeight: Math.min(Math.max(contentHeight + 2, 44), 120)
                        text: root.model ? root.model.draft : ""
                        isEnabled: !root.isSending
                        onEdited: text => { if (root.model) root.model.draft = text }
                        onSend: if (root.model) root.model.send()
                    }
                    ChatPressButton {
                        objectName: root.isSending ? "chat-stop" : "chat-send"
                        // The button turns into a disabled Send once a stopped or finished turn
                        // leaves nothing to send, which takes the keyboard from it: the message
                        // field has it next.
                        onActiveFocusChanged: if (!activeFocus && !enabled) Qt.callLater(composer.focusField)
                        Layout.alignment: Qt.AlignBottom
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 34
                        enabled: root.isSending || (root.model !== null && root.model.canSend)
                        help: root.isSending ? "Stop generating" : "Send"
                        onClicked: {
                            if (!root.model)
                                return
                            if (root.isSending)
                                root.model.stop()
                            else
                                root.model.send()
                        }
                        contentItem: Rectangle {
                            radius: root.isSending ? 8 : 17
                            color: root.isSending ? ChatPalette.accent
                                                  : ChatPalette.withAlpha(ChatPalette.accent, root.model !== null && root.model.canSend ? 0.95 : 0.38)
                            RecallSymbol {
                                anchors.centerIn: parent
                                name: root.isSending ? "stop.fill" : "arrow.up"
                                pointSize: root.isSending ? 11 : 14
                                color: "white"
                            }
                        }
                    }
                }
            }
        }
    }

    // The window's outline, over everything.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
    }
}
