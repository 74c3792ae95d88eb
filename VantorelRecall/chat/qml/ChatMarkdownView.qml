import QtQuick
import Vantorel.Chat
import Vantorel.Chrome

// The blocks of one answer as a column: headings, paragraphs, lists, quotes, rules, code blocks
// and citation cards. Blocks keep their delegates by position, so while an answer grows only
// the changed ones are drawn again and a card keeps its loaded thumbnail.
Column {
    id: view

    // The blocks as the chat model's bubble rows give them, each a chatBlockRow.
    property var blocks: []
    property ChatThumbnailLoader thumbnailLoader: null
    property bool canOpenMoment: false
    // The moments whose citations say they are no longer in the history.
    property var goneMomentIDs: []
    signal openMoment(string momentID)
    signal linkActivated(string link)

    spacing: 8

    KeyedRowList {
        id: rows
        rows: view.blocks
    }

    Repeater {
        model: rows
        delegate: Loader {
            id: entry
            required property chatBlockRow row
            width: view.width
            sourceComponent: {
                switch (row.kind) {
                case ChatBlockKind.Heading: return heading
                case ChatBlockKind.MomentImage: return citation
                case ChatBlockKind.BulletedList:
                case ChatBlockKind.NumberedList: return list
                case ChatBlockKind.Code: return code
                case ChatBlockKind.Quote: return quote
                case ChatBlockKind.Rule: return rule
                }
                return paragraph
            }

            Component {
                id: heading
                ChatInlineTextView {
                    readonly property chatBlockRow block: entry.row
                    markdown: block.text
                    font.pixelSize: block.level === 1 ? 20 : block.level === 2 ? 17 : block.level === 3 ? 15 : 14
                    font.weight: Font.DemiBold
                    onLinkActivated: link => view.linkActivated(link)
                }
            }
            Component {
                id: paragraph
                ChatInlineTextView {
                    readonly property chatBlockRow block: entry.row
                    markdown: block.text
                    onLinkActivated: link => view.linkActivated(link)
                }
            }
            Component {
                id: citation
                Item {
                    id: citationEntry
                    readonly property chatBlockRow block: entry.row
                    implicitHeight: card.height
                    ChatMomentCitationView {
                        id: card
                        width: Math.min(440, entry.width)
                        height: width * 9 / 16
                        label: citationEntry.block.label
                        momentID: citationEntry.block.momentID
                        thumbnailLoader: view.thumbnailLoader
                        canOpenMoment: view.canOpenMoment
                        isGone: view.goneMomentIDs.indexOf(citationEntry.block.momentID) >= 0
                        onOpenMoment: id => view.openMoment(id)
                    }
                }
            }
            Component {
                id: list
                Column {
                    id: listEntry
                    readonly property chatBlockRow block: entry.row
                    spacing: 4
                    Repeater {
                        model: listEntry.block.items
                        Row {
                            id: item
                            required property int index
                            required property string modelData
                            spacing: 8
                            Item {
                                width: listEntry.block.kind === ChatBlockKind.NumberedList ? number.implicitWidth : 4
                                height: itemText.font.pixelSize * 1.3
                                Rectangle {
                                    visible: listEntry.block.kind === ChatBlockKind.BulletedList
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 4
                                    height: 4
                                    radius: 2
                                    color: ChatPalette.withAlpha(ChatPalette.coral, 0.85)
                                }
                                Text {
                                    id: number
                                    visible: listEntry.block.kind === ChatBlockKind.NumberedList
                                    anchors.baseline: parent.top
                                    anchors.baselineOffset: itemText.baselineOffset
                                    text: (item.index + 1) + "."
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: ChatPalette.coral
                                }
                            }
                            ChatInlineTextView {
                                id: itemText
                                width: entry.width - 8 - parent.children[0].width
                                markdown: item.modelData
                                onLinkActivated: link => view.linkActivated(link)
                            }
                        }
                    }
                }
            }
            Component {
                id: code
                ChatCodeBlock {
                    readonly property chatBlockRow block: entry.row
                    language: block.language
                    text: block.text
                    closed: block.closed
                }
            }
            Component {
                id: quote
                Item {
                    id: quoteEntry
                    readonly property chatBlockRow block: entry.row
                    implicitHeight: quoteText.implicitHeight
                    Rectangle {
                        width: 2
                        height: parent.height
                        color: ChatPalette.withAlpha(ChatPalette.accent, 0.7)
                    }
                    ChatInlineTextView {
                        id: quoteText
                        x: 10
                        width: parent.width - 10
                        markdown: quoteEntry.block.text
                        font.italic: true
                        color: ChatPalette.secondary
                        onLinkActivated: link => view.linkActivated(link)
                    }
                }
            }
            Component {
                id: rule
                Item {
                    implicitHeight: 9
                    Rectangle {
                        y: 4
                        width: parent.width
                        height: 1
                        color: ChatPalette.separator
                    }
                }
            }
        }
    }
}
