import QtQuick
import Vantorel.Chrome
import QtQuick.Controls.Basic
import Vantorel.Chat

// One user or assistant entry of the transcript. A user message sits at the trailing side; a
// reply at the leading side, with its reasoning and its tool calls in disclosures above the
// body. While the reply streams the body shows the working indicator or the growing Markdown
// and a caret; a finished reply ends with a button that copies its Markdown source.
Item {
    id: view

    // A row of the chat model's `bubbles`.
    property chatBubbleRow bubble
    property ChatThumbnailLoader thumbnailLoader: null
    property bool canOpenMoment: false
    property var goneMomentIDs: []
    signal openMoment(string momentID)
    signal linkActivated(string link)

    readonly property bool isUser: bubble.role === ChatBubbleRole.User
    readonly property bool isStreaming: bubble.isStreaming
    readonly property string text: bubble.text
    readonly property var reasoning: bubble.reasoning
    readonly property var tools: bubble.tools
    readonly property bool hasProgress: bubble.progress.present
    readonly property bool showsBody: bubble.showsBody

    property bool toolsExpanded: false
    property bool reasoningExpanded: isStreaming
    property bool copied: false
    // The copy button's symbol and label: the accent once copied.
    readonly property color copyTone: copied ? ChatPalette.accent : ChatPalette.tertiary

    // The reasoning disclosure starts open for a streaming reply and then keeps what the user chose.
    Component.onCompleted: reasoningExpanded = isStreaming

    implicitHeight: column.implicitHeight
    readonly property real columnWidth: Math.min(560, width - 48)

    Column {
        id: column
        width: view.columnWidth
        x: view.isUser ? view.width - width : 0
        spacing: 6

        ChatDisclosure {
            objectName: "chat-reasoning"
            visible: view.reasoning.length > 0
            width: parent.width
            expanded: view.reasoningExpanded
            onExpandedChanged: view.reasoningExpanded = expanded
            accessibleName: view.bubble.reasoningLabel
            label: Text {
                text: view.bubble.reasoningLabel
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: ChatPalette.tertiary
            }
            Column {
                width: parent.width
                spacing: 10
                Repeater {
                    model: view.reasoning
                    Column {
                        id: reasoningRound
                        required property chatReasoningRow modelData
                        width: parent.width
                        spacing: 3
                        Text {
                            visible: view.reasoning.length >= 2
                            text: "Round " + reasoningRound.modelData.round
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            font.family: "monospace"
                            color: ChatPalette.tertiary
                        }
                        TextEdit {
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: reasoningRound.modelData.text
                            font.pixelSize: 12
                            color: ChatPalette.secondary
                        }
                    }
                }
            }
        }

        ChatDisclosure {
            objectName: "chat-tools"
            visible: view.tools.length > 0
            width: parent.width
            expanded: view.toolsExpanded
            onExpandedChanged: view.toolsExpanded = expanded
            accessibleName: view.bubble.toolSummary
            label: Row {
                spacing: 5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.bubble.toolSummary
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: ChatPalette.tertiary
                }
                Rectangle {
                    visible: view.bubble.hasTruncatedEvidence
                    anchors.verticalCenter: parent.verticalCenter
                    width: badge.implicitWidth + 10
                    height: badge.implicitHeight + 2
                    radius: height / 2
                    color: ChatPalette.withAlpha(ChatPalette.coral, 0.12)
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: "shortened"
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: ChatPalette.withAlpha(ChatPalette.coral, 0.9)
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: view.tools
                    Column {
                        id: toolCall
                        required property chatToolRow modelData
                        width: parent.width
                        spacing: 4
                        Text {
                            text: toolCall.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.family: "monospace"
                            color: ChatPalette.coral
                        }
                        TextEdit {
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            text: toolCall.modelData.argsJSON
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: ChatPalette.secondary
                        }
                        Text {
                            visible: toolCall.modelData.resultNote !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: toolCall.modelData.resultNote
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: toolCall.modelData.truncated ? ChatPalette.withAlpha(ChatPalette.coral, 0.85) : ChatPalette.tertiary
                        }
                    }
                }
            }
        }

        Rectangle {
            id: body
            visible: view.showsBody
            objectName: "chat-bubble-body"
            x: view.isUser ? column.width - width : 0
            width: view.isUser ? Math.min(column.width, userText.implicitWidth + 26) : column.width
            implicitHeight: bodyColumn.implicitHeight + 20
            radius: 12
            color: view.isUser ? ChatPalette.withAlpha(ChatPalette.userFill, 0.92) : ChatPalette.assistantFill
            border.width: 1
            border.color: view.isUser ? ChatPalette.userStroke : ChatPalette.cardStroke

            Column {
                id: bodyColumn
                x: 13
                y: 10
                width: body.width - 26
                spacing: 8

                TextEdit {
                    id: userText
                    visible: view.isUser
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: view.text
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: ChatPalette.label
                    selectionColor: ChatPalette.withAlpha(ChatPalette.accent, 0.45)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ChatWorkingIndicator {
                    objectName: "chat-working-indicator"
                    visible: !view.isUser && view.hasProgress && view.text === ""
                    progress: view.bubble.progress
                }
                ChatMarkdownView {
                    objectName: "chat-markdown"
                    visible: !view.isUser && !(view.hasProgress && view.text === "")
                    width: parent.width
                    blocks: view.bubble.blocks
                    thumbnailLoader: view.thumbnailLoader
                    canOpenMoment: view.canOpenMoment
                    goneMomentIDs: view.goneMomentIDs
                    onOpenMoment: id => view.openMoment(id)
                    onLinkActivated: link => view.linkActivated(link)
                }
                ChatStreamCaret {
                    objectName: "chat-stream-caret"
                    visible: !view.isUser && view.isStreaming && !(view.hasProgress && view.text === "")
                }
                Text {
                    objectName: "chat-stopped-note"
                    visible: !view.isUser && view.bubble.wasAborted
                    text: "Stopped \u2014 this is as far as it got."
                    font.pixelSize: 11
                    color: ChatPalette.tertiary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    objectName: "chat-copy-row"
                    visible: !view.isUser && !view.isStreaming && view.text !== ""
                    width: parent.width
                    height: 24
                    ChatPressButton {
                        objectName: "chat-copy-output-" + view.bubble.id
                        anchors.right: parent.right
                        height: 24
                        help: view.copied ? "Agent output copied" : "Copy agent output"
                        onClicked: {
                            ChatClipboard.copyText(view.text)
                            view.copied = true
                        }
                        contentItem: Row {
                            leftPadding: 7
                            rightPadding: 7
                            spacing: 4
                            RecallSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: view.copied ? "checkmark" : "doc.on.doc"
                                pointSize: 11
                                color: view.copyTone
                            }
                            Text {
                                objectName: "chat-copy-label"
                                anchors.verticalCenter: parent.verticalCenter
                                text: view.copied ? "Copied" : "Copy"
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: view.copyTone
                            }
                        }
                    }
                }
            }
        }
    }

    Timer {
        interval: 2000
        running: view.copied
        onTriggered: view.copied = false
    }
}
