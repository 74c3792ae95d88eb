import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Recall

// The "captured context" side panel of the shown moment: the root list, the screen text, the
// transcript and the accessibility snapshot, with Copy and Open on the text pages. Once it has
// the focus, Tab goes round its own controls; a click on it gives it the focus and neither moves
// nor scrubs the timeline beneath.
RecallGlass {
    id: root

    readonly property bool keepsTabInside: true

    property RecallViewController controller: null
    // Without a controller the panel shows the empty value: the root list of no moment.
    property recallDetailsContent noDetails
    readonly property recallDetailsContent details: controller ? controller.details.content : noDetails
    readonly property int page: details.page

    shape: RecallGlassShape.Rounded
    cornerRadius: 12
    width: 340
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: "captured-context"

    MouseArea {
        width: root.width
        height: root.height
        onPressed: root.forceActiveFocus(Qt.MouseFocusReason)
    }
    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 13
            Layout.bottomMargin: 13
            spacing: 10
            RecallPressButton {
                objectName: "detailsBack"
                visible: root.page !== RecallDetailsPage.Root
                Accessible.name: qsTr("Back")
                onClicked: if (root.controller) root.controller.details.page = RecallDetailsPage.Root
                contentItem: RecallSymbol {
                    name: "chevron.left"
                    color: RecallPalette.textSecondary
                    pointSize: 12
                }
            }
            Text {
                objectName: "detailsTitle"
                text: root.details.title
                textFormat: Text.PlainText
                color: RecallPalette.textSecondary
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 1.4
            }
            Item { Layout.fillWidth: true }
            RecallPressButton {
                objectName: "detailsClose"
                Accessible.name: qsTr("Close")
                onClicked: if (root.controller) root.controller.details.close()
                contentItem: RecallSymbol {
                    name: "xmark"
                    color: RecallPalette.textSecondary
                    pointSize: 12
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        // The root list.
        ColumnLayout {
            visible: root.page === RecallDetailsPage.Root
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 4
            RecallDetailsRow {
                Layout.fillWidth: true
                symbol: "app.badge"
                title: root.details.applicationTitle
                subtitle: root.details.applicationSubtitle
                hasAction: false
            }
            RecallDetailsRow {
                objectName: "ocrRow"
                Layout.fillWidth: true
                symbol: "text.viewfinder"
                title: qsTr("On Screen")
                subtitle: root.details.ocrSubtitle
                onActivated: root.controller.details.page = RecallDetailsPage.Ocr
            }
            RecallDetailsRow {
                objectName: "transcriptRow"
                Layout.fillWidth: true
                symbol: "waveform"
                title: qsTr("Heard")
                subtitle: root.details.transcriptSubtitle
                onActivated: root.controller.details.page = RecallDetailsPage.Transcript
            }
            RecallDetailsRow {
                objectName: "accessibilityRow"
                Layout.fillWidth: true
                symbol: "point.3.connected.trianglepath.dotted"
                title: qsTr("Accessibility tree")
                subtitle: root.details.accessibilitySubtitle
                onActivated: root.controller.details.page = RecallDetailsPage.Accessibility
            }
            RecallCapsuleButton {
                objectName: "detailsAudioButton"
                visible: root.details.showsAudioButton
                enabled: root.details.audioEnabled
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: root.details.audioLabel
                symbol: root.details.audioSymbol
                onClicked: root.controller.toggleShownAudio()
            }
        }

        // A text page (screen text, transcript, accessibility snapshot).
        ColumnLayout {
            visible: root.page !== RecallDetailsPage.Root
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.maximumHeight: 320
            spacing: 10
            RowLayout {
                visible: root.details.hasContent
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                RecallPressButton {
                    objectName: "copyButton"
                    Accessible.name: qsTr("Copy")
                    onClicked: root.controller.details.copyText()
                    contentItem: Text {
                        text: qsTr("Copy")
                        textFormat: Text.PlainText
                        color: RecallChromePalette.accentText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                RecallPressButton {
                    objectName: "openButton"
                    Accessible.name: qsTr("Open")
                    onClicked: root.controller.details.openText()
                    contentItem: Text {
                        text: qsTr("Open")
                        textFormat: Text.PlainText
                        color: RecallChromePalette.accentText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Flickable {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(pageText.implicitHeight + 16, 280)
                contentHeight: pageText.implicitHeight + 16
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: pageText
                    objectName: "detailsPageText"
                    x: 16
                    width: parent.width - 32
                    text: root.details.displayText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: root.details.hasContent ? RecallPalette.textPrimary : RecallPalette.textSecondary
                    font.pixelSize: 13
                }
            }
        }
    }
}
