import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Onboarding

// One list of the privacy stage: a title, the caller's control on top (an add button or a field),
// then one row per entry (an onboardingExclusionRow). A protected entry
// shows a lock and cannot be removed; removing reports the entry's id.
ColumnLayout {
    id: column

    property string title: ""
    property string emptyText: ""
    property var entries: []
    default property alias accessory: accessorySlot.data
    signal remove(string id)

    spacing: 8

    // The keyboard stays in the list as an entry goes: on the next entry that can be removed, else
    // on the one above, else on the control above the list.
    property int removedAt: -1
    FocusLanding {
        area: column
        onFell: lost => land(lost && lost.visible ? lost : column.successor())
    }
    function successor(): Item {
        list.forceLayout()
        const order = []
        for (let i = Math.max(column.removedAt, 0); i < list.count; ++i) order.push(i)
        for (let i = Math.min(column.removedAt, list.count) - 1; i >= 0; --i) order.push(i)
        for (const i of order) {
            const entry = list.itemAtIndex(i)
            if (entry && entry.removeButton.visible) return entry.removeButton
        }
        const first = accessorySlot.nextItemInFocusChain(true)
        for (let up = first; up; up = up.parent) {
            if (up === accessorySlot) return first
        }
        return null
    }

    Text {
        text: column.title
        color: RecallChromePalette.textPrimary
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.035)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Item {
                id: accessorySlot
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                implicitHeight: childrenRect.height
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
            Text {
                visible: column.entries.length === 0
                Layout.leftMargin: 10
                Layout.topMargin: 9
                text: column.emptyText
                color: RecallChromePalette.textSecondary
                font.pixelSize: 11
            }
            ListView {
                id: list
                visible: column.entries.length > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: column.entries
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: entry
                    required property onboardingExclusionRow modelData
                    required property int index
                    readonly property Item removeButton: removeEntry
                    width: ListView.view.width
                    height: 32
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 8
                        OnboardingApplicationIcon {
                            visible: entry.modelData.isApplication
                            path: entry.modelData.iconPath
                        }
                        Text {
                            Layout.fillWidth: true
                            text: entry.modelData.label
                            textFormat: Text.PlainText
                            color: RecallChromePalette.textPrimary
                            font.pixelSize: 12
                            elide: Text.ElideMiddle
                        }
                        Item {
                            visible: entry.modelData.isProtected
                            width: 18
                            height: 18
                            ToolTip.visible: lockArea.containsMouse
                            ToolTip.text: "Always excluded for privacy"
                            RecallSymbol { anchors.centerIn: parent; name: "lock.fill"; pointSize: 9; color: RecallChromePalette.textTertiary }
                            MouseArea { id: lockArea; anchors.fill: parent; hoverEnabled: true }
                        }
                        Button {
                            id: removeEntry
                            visible: !entry.modelData.isProtected
                            flat: true
                            implicitWidth: 18
                            implicitHeight: 18
                            padding: 0
                            Accessible.name: "Stop excluding " + entry.modelData.label
                            ToolTip.visible: hovered
                            ToolTip.text: "Stop excluding " + entry.modelData.label
                            background: Item {}
                            contentItem: Item {
                                RecallSymbol { anchors.centerIn: parent; name: "xmark"; pointSize: 9; color: RecallChromePalette.textSecondary }
                            }
                            onClicked: {
                                column.removedAt = entry.index
                                column.remove(entry.modelData.id)
                            }
                        }
                    }
                }
            }
            Item { visible: column.entries.length === 0; Layout.fillHeight: true }
        }
    }
}
