import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
import Vantorel.Overlay

// The capsule at the top of the overlay: the Search/Ask switch, one text field for both modes,
// the search tally with its step buttons, the chat and close buttons. The query text and search
// belong to the control model, the mode and what every action does to the root view.
RecallGlass {
    id: bar

    property var control: null
    property int mode: ImmersiveQueryMode.Search
    property string modeTitle: "Search"
    property string modeHelp: "Switch to asking"
    property string placeholder: ""
    property int focusRequest: 0
    property bool canStepOlder: false
    property bool canStepNewer: false
    signal toggleMode()
    signal submit()
    signal clearQuery()
    signal openChat()
    signal stepResult(int step)
    signal close()

    readonly property bool searching: control !== null && control.isSearching
    readonly property string query: control !== null ? control.searchQuery : ""
    readonly property bool hasSession: control !== null && control.hasSearchSession
    readonly property string notice: control !== null ? control.searchNotice : ""
    readonly property bool fieldFocused: field.activeFocus

    // The widest the bar may be: its field gives up width to keep within it, down to a floor,
    // and then the search's count shortens.
    property real maximumWidth: Infinity
    // What the row's other parts take at their full width, with the row's spacing after each.
    readonly property real othersWidth: {
        let width = 0
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child === fieldBox || !child.visible) continue
            width += (child === tallyRow ? tallyRow.fullWidth : child.width) + row.spacing
        }
        return width
    }
    readonly property real tallyOverflow: Math.max(0, row.x * 2 + othersWidth + fieldBox.width - maximumWidth)

    shape: RecallGlassShape.Capsule
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 40

    // Every new non-zero request focuses the field, even when it has the focus already.
    onFocusRequestChanged: {
        if (focusRequest === 0) return
        field.focus = false
        Qt.callLater(field.forceActiveFocus)
    }

    function switchMode() {
        bar.toggleMode()
        field.forceActiveFocus()
    }

    component Separator: Rectangle {
        width: 1
        height: 18
        color: Qt.rgba(1, 1, 1, 0.12)
    }

    component GlyphButton: AbstractButton {
        id: glyphButton
        property string glyph
        property string help
        property real glyphSize: 11
        implicitWidth: 26
        implicitHeight: 26
        hoverEnabled: true
        ToolTip.visible: hovered && help !== ""
        ToolTip.text: help
        Accessible.name: help
        contentItem: Text {
            text: glyphButton.glyph
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: glyphButton.glyphSize
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, glyphButton.enabled ? 0.78 : 0.3)
        }
        background: null
    }

    component StepButton: AbstractButton {
        id: stepButton
        property string symbol
        property string help
        implicitWidth: 24
        implicitHeight: 24
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: help
        Accessible.name: help
        contentItem: Item {
            RecallSymbol {
                anchors.centerIn: parent
                name: stepButton.symbol
                pointSize: 12
                color: Qt.rgba(1, 1, 1, stepButton.enabled ? 0.95 : 0.38)
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(1, 1, 1, stepButton.enabled && stepButton.hovered ? 0.16 : 0.08)
        }
    }

    Row {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        AbstractButton {
            id: modeButton
            objectName: "queryModeButton"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: contentItem.implicitWidth + 18
            implicitHeight: 26
            hoverEnabled: true
            onClicked: bar.switchMode()
            ToolTip.visible: hovered
            ToolTip.text: bar.modeHelp + " (Tab)"
            Accessible.name: "Input mode"
            Accessible.description: bar.modeHelp
            contentItem: Text {
                text: bar.modeTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: bar.mode === ImmersiveQueryMode.Ask ? RecallChromePalette.accentText : Qt.rgba(1, 1, 1, 0.76)
            }
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.08)
            }
        }

        Separator { anchors.verticalCenter: parent.verticalCenter }

        Item {
            id: fieldBox
            width: Math.max(120, Math.min(268, bar.maximumWidth - row.x * 2 - bar.othersWidth))
            height: 26
            anchors.verticalCenter: parent.verticalCenter

            TextField {
                id: field
                objectName: "queryField"
                anchors.left: parent.left
                anchors.right: accessory.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: bar.placeholder
                placeholderTextColor: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                text: bar.query
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Medium
                background: null
                padding: 0
                Accessible.name: bar.placeholder
                onTextEdited: if (bar.control) bar.control.searchQuery = text
                onAccepted: bar.submit()
                Keys.onTabPressed: (event) => {
                    bar.switchMode()
                    event.accepted = true
                }
            }
            Item {
                id: accessory
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: bar.searching || bar.query !== "" ? 18 : 0
                height: 18
                RecallActivityIndicator {
                    objectName: "searchProgress"
                    anchors.fill: parent
                    visible: bar.searching
                    running: bar.searching
                }
                GlyphButton {
                    objectName: "clearQueryButton"
                    anchors.centerIn: parent
                    visible: !bar.searching && bar.query !== ""
                    glyph: "✕"
                    help: "Clear"
                    glyphSize: 10
                    onClicked: bar.clearQuery()
                }
            }
        }

        Row {
            id: tallyRow
            // Its width with the count whole.
            readonly property real fullWidth: 1 + 2 * spacing + Math.max(position.implicitWidth, tally.implicitWidth)
                                              + steps.width
            visible: bar.hasSession
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            Separator { anchors.verticalCenter: parent.verticalCenter }
            // Read as the eye reads it: the position, then the tally.
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: position.text + " \u00b7 " + tally.text
                Text {
                    id: position
                    objectName: "searchPosition"
                    text: bar.control ? bar.control.searchPosition : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.92)
                }
                Text {
                    id: tally
                    objectName: "searchTally"
                    width: Math.max(0, implicitWidth - bar.tallyOverflow)
                    text: bar.control ? bar.control.searchTally : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, RecallChromePalette.legibleTextOpacity)
                }
            }
            Row {
                id: steps
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                // Drawn as the chrome's chevrons: the text glyphs of a desktop font are too thin to see.
                StepButton {
                    objectName: "olderMatchButton"
                    symbol: "chevron.left"
                    help: "Older match"
                    enabled: bar.canStepOlder
                    onClicked: bar.stepResult(1)
                }
                StepButton {
                    objectName: "newerMatchButton"
                    symbol: "chevron.right"
                    help: "Newer match"
                    enabled: bar.canStepNewer
                    onClicked: bar.stepResult(-1)
                }
            }
        }

        // A search that found nothing says so where its tally would stand.
        Row {
            visible: bar.notice !== ""
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            Separator { anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "searchNotice"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 260)
                text: bar.notice
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.92)
                Accessible.role: Accessible.StaticText
                Accessible.name: bar.notice
            }
        }

        Separator { anchors.verticalCenter: parent.verticalCenter }

        GlyphButton {
            objectName: "openChatButton"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "❝"
            help: "Open chat"
            onClicked: bar.openChat()
        }
        GlyphButton {
            objectName: "closeOverlayButton"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "✕"
            help: "Close Vantorel"
            onClicked: bar.close()
        }
    }
}
