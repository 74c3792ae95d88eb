pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Settings
import Vantorel.Chrome

// Storage: what Vantorel takes and what is left on disk, its share split into memories, models
// and runtime, and the memory limit.
SettingsSection {
    id: section
    property GeneralPageModel model: null
    readonly property GeneralPageModel m: section.model
    property storageFigures noFigures
    readonly property storageFigures storage: m ? m.storage : noFigures
    title: "Storage"

    // A figure with its caption above it, aligned to its side.
    component Stat: ColumnLayout {
        id: stat
        property string title
        property string value
        property int align: Qt.AlignLeft
        spacing: 2
        Text {
            text: stat.title
            color: SettingsPalette.tertiaryLabel
            font.pixelSize: SettingsPalette.captionSize
            Layout.alignment: stat.align
        }
        Text {
            text: stat.value
            color: SettingsPalette.label
            font.pixelSize: SettingsPalette.statSize
            font.weight: Font.DemiBold
            Layout.alignment: stat.align
            Accessible.name: stat.title + " " + text
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Stat { title: "Vantorel uses"; value: section.storage.totalText }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
            Stat { title: "Free on disk"; value: section.storage.freeText; align: Qt.AlignRight }
        }

        SettingsStorageBar {
            Layout.fillWidth: true
            figures: section.storage
        }

        ColumnLayout {
            visible: section.storage.segments.length > 0
            spacing: 7
            Layout.fillWidth: true
            Repeater {
                model: section.storage.segments
                delegate: RowLayout {
                    id: segmentRow
                    required property storageSegmentEntry modelData
                    spacing: 8
                    Layout.fillWidth: true
                    Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 2
                        color: SettingsPalette.segmentColor(segmentRow.modelData.kind)
                    }
                    Text { text: segmentRow.modelData.title; color: SettingsPalette.secondaryLabel; font.pixelSize: SettingsPalette.captionSize }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                    Text {
                        text: segmentRow.modelData.bytesText
                        color: SettingsPalette.secondaryLabel
                        font.pixelSize: SettingsPalette.captionSize
                    }
                }
            }
        }

        Text {
            text: section.storage.diskShareText
            color: SettingsPalette.tertiaryLabel
            font.pixelSize: SettingsPalette.captionSize
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SettingsPalette.separator }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text { text: "Memory limit"; color: SettingsPalette.label; font.pixelSize: SettingsPalette.rowTitleSize; font.weight: Font.Medium }
                Text {
                    text: "Oldest unstarred moments are removed first. Favorites and a small metadata overhead may exceed this limit."
                    color: SettingsPalette.secondaryLabel
                    font.pixelSize: SettingsPalette.rowSubtitleSize
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
            Item { implicitWidth: 16 }
            RecallActivityIndicator {
                visible: section.m !== null && section.m.isUpdatingStorageLimit
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            SettingsMenuPicker {
                implicitWidth: 110
                options: section.m ? section.m.storageLimitOptions : []
                textRole: "title"
                selection: section.m ? section.m.storageLimitBytes.toFixed(0) : "100000000000"
                enabled: section.m !== null && !section.m.isUpdatingStorageLimit
                Accessible.name: "Memory limit"
                onPicked: id => section.m.setStorageLimitBytes(Number(id))
            }
        }
    }
}
