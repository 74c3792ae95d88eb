import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vantorel.Chrome
import Vantorel.Settings

// AI Models: the download queue while it holds anything, the assistant's source with its panel,
// the model packs, where packs download from, and the recent model jobs. `view` keeps the drafts
// that outlive a page switch; `statusMessage` is the settings' status line.
ColumnLayout {
    id: page
    property ModelsPageModel model: null
    property var view: null
    property string statusMessage: ""
    readonly property ModelsPageModel m: page.model
    readonly property bool controlling: m !== null && m.isControllingDownload
    readonly property string provider: m ? m.llmProvider : "mlx_local"
    readonly property int panel: m ? m.assistantPanel : ModelsPageModel.Mlx
    spacing: 22

    // A caption-sized status text, read by a screen reader as it is shown.
    component Caption: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: SettingsPalette.secondaryLabel
        font.pixelSize: SettingsPalette.captionSize
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    // A labelled input line.
    component Field: ColumnLayout {
        id: field
        property string label
        default property alias content: slot.data
        spacing: 5
        Layout.fillWidth: true
        Text { text: field.label; color: SettingsPalette.secondaryLabel; font.pixelSize: SettingsPalette.captionSize }
        RowLayout { id: slot; Layout.fillWidth: true }
    }
    // A pack's place in the download queue, pointing up at the queue section.
    component QueuedLabel: RowLayout {
        property alias text: queuedText.text
        spacing: 4
        RecallSymbol { name: "arrow.up"; pointSize: SettingsPalette.captionSize; color: SettingsPalette.secondaryLabel }
        Text {
            id: queuedText
            textFormat: Text.PlainText
            color: SettingsPalette.secondaryLabel
            font.pixelSize: SettingsPalette.captionSize
        }
    }
    component Dot: Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3 }
    component Spinner: RecallActivityIndicator { implicitWidth: 16; implicitHeight: 16; running: visible }

    // ---- Downloads ----
    SettingsSection {
        visible: page.m !== null && page.m.downloads.count > 0
        title: "Downloads"
        footnote: "One pack transfers at a time. Pause keeps partial files so it resumes where it stopped; cancel discards them."
        Repeater {
            model: page.m ? page.m.downloads : null
            delegate: Item {
                id: item
                required property modelDownloadRow row
                required property int index
                Layout.fillWidth: true
                implicitHeight: rowColumn.implicitHeight + 24
                Rectangle { visible: item.index > 0; x: 14; width: parent.width - 14; height: 1; color: SettingsPalette.separator }
                ColumnLayout {
                    id: rowColumn
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    anchors.topMargin: 12
                    anchors.bottomMargin: 12
                    spacing: 8
                    RowLayout {
                        spacing: 8
                        Spinner { visible: item.row.isRunning }
                        RecallSymbol {
                            visible: !item.row.isRunning
                            name: item.row.symbol
                            color: SettingsPalette.toneColor(item.row.tone)
                            pointSize: 11
                        }
                        Text {
                            text: item.row.name
                            color: SettingsPalette.label
                            font.pixelSize: SettingsPalette.rowTitleSize
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        SettingsPill { text: item.row.stageLabel; tone: item.row.tone }
                        Text {
                            visible: item.row.showsPercent
                            text: item.row.percent + "%"
                            color: SettingsPalette.label
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                    ProgressBar {
                        id: bar
                        visible: item.row.showsProgress
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: item.row.fraction
                        background: Rectangle { implicitHeight: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.08) }
                        contentItem: Item {
                            implicitHeight: 4
                            Rectangle {
                                width: bar.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: item.row.failed ? SettingsPalette.danger : SettingsPalette.accent
                            }
                        }
                    }
                    RowLayout {
                        spacing: 10
                        Caption {
                            text: item.row.detail
                            color: item.row.failed ? SettingsPalette.danger : SettingsPalette.tertiaryLabel
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        RowLayout {
                            spacing: 8
                            enabled: !page.controlling
                            SettingsButton {
                                visible: item.row.canRetry
                                text: "Retry"
                                kind: SettingsButton.Prominent
                                onClicked: page.m.download(item.row.id)
                            }
                            SettingsButton {
                                visible: item.row.canResume
                                text: "Resume"
                                kind: SettingsButton.Prominent
                                onClicked: page.m.resumeModelDownloads()
                            }
                            SettingsButton {
                                visible: item.row.canPause
                                text: "Pause"
                                onClicked: page.m.pauseModelDownloads()
                            }
                            SettingsButton {
                                text: item.row.cancelLabel
                                Accessible.name: text + " " + item.row.name
                                onClicked: page.m.cancelModelDownload(item.row.id)
                            }
                        }
                    }
                }
            }
        }
        SettingsFooterBar {
            visible: page.m !== null && page.m.downloads.count >= 2
            SettingsButton {
                text: "Cancel All"
                kind: SettingsButton.Destructive
                enabled: !page.controlling
                onClicked: page.m.cancelModelDownloads()
            }
        }
    }

    // ---- Assistant source ----
    SettingsSection {
        title: "Assistant source"
        footnote: page.m ? page.m.providerFootnote : ""
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 14
            RowLayout {
                spacing: 0
                enabled: page.m !== null && !page.m.isUpdatingLlm
                opacity: enabled ? 1 : 0.45
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Assistant source"
                Repeater {
                    id: sources
                    function focusAt(index) {
                        const segment = sources.itemAt(index)
                        if (segment)
                            segment.forceActiveFocus(Qt.TabFocusReason)
                    }
                    model: page.m ? page.m.providerOptions : []
                    delegate: T.TabButton {
                        id: segment
                        required property settingsMenuOption modelData
                        required property int index
                        readonly property bool selected: index === SettingsMenu.selectedIndex(page.m.providerOptions, page.provider)
                        // A source this build cannot run stays visible but reads as such, and
                        // choosing it only tells why: the source in use stays saved.
                        readonly property bool unavailable: modelData.unavailableReason !== ""
                        implicitHeight: 26
                        implicitWidth: segment.contentItem.implicitWidth + 24
                        checkable: false
                        Accessible.name: modelData.title
                        Accessible.description: modelData.unavailableReason
                        Accessible.selected: selected
                        ToolTip.visible: unavailable && hovered
                        ToolTip.text: modelData.unavailableReason
                        ToolTip.delay: 400
                        onClicked: if (!selected) page.m.setLlmProvider(modelData.id)
                        // Left and Right go to the source beside; choosing one stays Space's, as
                        // it changes what the daemon uses.
                        Keys.onLeftPressed: sources.focusAt(index - 1)
                        Keys.onRightPressed: sources.focusAt(index + 1)
                        background: Rectangle {
                            radius: 6
                            color: segment.selected ? SettingsPalette.controlHover : segment.hovered ? SettingsPalette.controlFill : "transparent"
                            border.color: segment.selected ? SettingsPalette.controlStroke : "transparent"
                        }
                        contentItem: Text {
                            text: segment.modelData.title
                            color: segment.selected ? SettingsPalette.label
                                 : segment.unavailable ? SettingsPalette.tertiaryLabel : SettingsPalette.secondaryLabel
                            font.pixelSize: SettingsPalette.bodySize
                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: page.panel === ModelsPageModel.Ollama ? ollamaPanel
                               : page.panel === ModelsPageModel.OpenAiCompatible ? openaiPanel : mlxPanel
            }
        }
    }

    Component {
        id: mlxPanel
        ColumnLayout {
            id: mlx
            property mlxPanelValues noPanel
            readonly property mlxPanelValues p: page.m ? page.m.mlxPanel : noPanel
            property bool confirmingRemoval: false
            spacing: 12
            Caption {
                visible: !mlx.p.available
                text: "The managed MLX model is unavailable in this daemon build."
            }
            Field {
                visible: mlx.p.available
                label: "Model"
                SettingsMenuPicker {
                    implicitWidth: 260
                    options: page.m ? page.m.mlxModelOptions : []
                    selection: mlx.p.packId
                    enabled: page.m !== null && !page.m.isUpdatingLlm
                    Accessible.name: "MLX model"
                    onPicked: id => { page.m.draftLlmModel = id; page.m.saveLlmConnection() }
                }
            }
            RowLayout {
                visible: mlx.p.available
                spacing: 8
                Layout.fillWidth: true
                SettingsPill { text: mlx.p.stateLabel; tone: mlx.p.stateTone }
                Caption { text: "mlx-community \u00b7 Apache 2.0"; Layout.fillWidth: false }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                Spinner { visible: mlx.p.busy }
            }
            Caption {
                visible: mlx.p.available
                text: "This build has no runtime for local MLX models: a downloaded pack is kept, but Ask, chat and summaries need Ollama or an OpenAI-compatible server."
            }
            Caption { visible: mlx.p.available && mlx.p.error !== ""; text: mlx.p.error; color: SettingsPalette.danger }
            QueuedLabel {
                visible: mlx.p.available && mlx.p.queued
                text: "In the download queue at the top of this page"
            }
            RowLayout {
                visible: mlx.p.available && (mlx.p.startAction !== "" || mlx.p.canShowFiles || mlx.p.canOfferRemoval)
                spacing: 10
                SettingsButton {
                    visible: mlx.p.startAction !== ""
                    text: mlx.p.startAction
                    kind: SettingsButton.Prominent
                    onClicked: page.m.download(mlx.p.packId)
                }
                SettingsButton {
                    visible: mlx.p.canShowFiles
                    text: "Show Files"
                    onClicked: page.m.reveal(mlx.p.path)
                }
                SettingsButton {
                    visible: mlx.p.canOfferRemoval
                    text: "Remove\u2026"
                    enabled: mlx.p.canRemove
                    onClicked: mlx.confirmingRemoval = true
                }
            }
            // The removal asks first, in place.
            Rectangle {
                visible: mlx.confirmingRemoval
                Layout.fillWidth: true
                implicitHeight: confirm.implicitHeight + 24
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.05)
                border.color: SettingsPalette.controlStroke
                Accessible.role: Accessible.AlertMessage
                Accessible.name: confirmTitle.text
                ColumnLayout {
                    id: confirm
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Text {
                        id: confirmTitle
                        text: "Remove " + mlx.p.name + " from this computer?"
                        color: SettingsPalette.label
                        font.pixelSize: SettingsPalette.rowTitleSize
                        font.weight: Font.DemiBold
                    }
                    Caption { text: "Vantorel can download the verified snapshot again later." }
                    RowLayout {
                        spacing: 8
                        SettingsButton {
                            text: "Remove Download"
                            kind: SettingsButton.Destructive
                            onClicked: { mlx.confirmingRemoval = false; page.m.remove(mlx.p.packId) }
                        }
                        SettingsButton { text: "Cancel"; onClicked: mlx.confirmingRemoval = false }
                    }
                }
            }
        }
    }

    Component {
        id: ollamaPanel
        ColumnLayout {
            id: ollama
            property ollamaPanelValues noPanel
            readonly property ollamaPanelValues p: page.m ? page.m.ollamaPanel : noPanel
            readonly property bool probing: page.m !== null && page.m.isProbingLlm
            spacing: 12
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Dot { color: ollama.p.reachable ? SettingsPalette.positive : SettingsPalette.tertiaryLabel }
                // Room for a whole failure: the reason is what tells the user what to do.
                Caption { text: ollama.p.statusText; maximumLineCount: 4; elide: Text.ElideRight }
                Spinner { visible: ollama.probing }
                SettingsButton { text: "Check Again"; enabled: !ollama.probing; onClicked: page.m.probeLlm() }
            }
            Field {
                label: "Model"
                SettingsMenuPicker {
                    visible: ollama.p.models.length > 0
                    implicitWidth: 260
                    options: ollama.p.models
                    selection: page.m ? page.m.draftLlmModel : ""
                    enabled: page.m !== null && !page.m.isUpdatingLlm
                    Accessible.name: "Ollama model"
                    onPicked: id => { page.m.draftLlmModel = id; page.m.saveLlmConnection() }
                }
                SettingsTextField {
                    visible: ollama.p.models.length === 0
                    Layout.fillWidth: true
                    text: page.m ? page.m.draftLlmModel : ""
                    placeholderText: "qwen3.6:latest"
                    Accessible.name: "Ollama model"
                    onTextEdited: page.m.draftLlmModel = text
                    onAccepted: page.m.saveLlmConnection()
                }
            }
            Field {
                label: "Server URL"
                SettingsTextField {
                    Layout.fillWidth: true
                    text: page.m ? page.m.draftLlmBaseUrl : ""
                    placeholderText: ollama.p.placeholder
                    Accessible.name: "Ollama server URL"
                    onTextEdited: page.m.draftLlmBaseUrl = text
                    onAccepted: page.m.saveLlmConnection()
                }
            }
            RowLayout {
                visible: ollama.p.hasUnsavedChanges
                Item { Layout.fillWidth: true }
                SettingsButton {
                    text: "Save Connection"
                    kind: SettingsButton.Prominent
                    enabled: page.m !== null && !page.m.isUpdatingLlm
                    onClicked: page.m.saveLlmConnection()
                }
            }
        }
    }

    Component {
        id: openaiPanel
        ColumnLayout {
            id: openai
            property llmProbeValues noProbe
            readonly property llmProbeValues probe: page.m ? page.m.llmProbe : noProbe
            spacing: 12
            Field {
                label: "Server URL"
                SettingsTextField {
                    Layout.fillWidth: true
                    text: page.m ? page.m.draftLlmBaseUrl : ""
                    placeholderText: "https://llm.example.com/compatible-mode/v1"
                    Accessible.name: "Server URL"
                    onTextEdited: page.m.draftLlmBaseUrl = text
                }
            }
            Field {
                label: "Model"
                SettingsTextField {
                    Layout.fillWidth: true
                    text: page.m ? page.m.draftLlmModel : ""
                    placeholderText: "qwen3.7-max"
                    Accessible.name: "Model"
                    onTextEdited: page.m.draftLlmModel = text
                }
            }
            Field {
                label: "API key"
                // Write-only: the typed key goes to the model and is never read back.
                SettingsTextField {
                    id: keyField
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: page.m && page.m.llmApiKeySet ? "Saved \u2014 leave blank to keep it" : "Optional"
                    // Qt names no field that hides its text; the application's own element for
                    // such a field reads its name from here.
                    property string secretFieldName: "API key"
                    onTextEdited: page.m.draftLlmApiKey = text
                    Connections {
                        target: page.m
                        function onDraftLlmApiKeyChanged() { if (!page.m.hasDraftLlmApiKey && keyField.text !== "") keyField.clear() }
                    }
                }
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Spinner { visible: page.m !== null && page.m.isProbingLlm }
                RowLayout {
                    visible: page.m !== null && !page.m.isProbingLlm && openai.probe.probed
                    spacing: 7
                    Dot { color: openai.probe.reachable ? SettingsPalette.positive : SettingsPalette.danger }
                    // Room for a whole failure, as in the Ollama panel.
                    Caption {
                        text: openai.probe.reachable ? "Endpoint reachable" : (openai.probe.error || "Not reachable")
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                SettingsButton {
                    text: "Save Connection"
                    kind: SettingsButton.Prominent
                    enabled: page.m !== null && !page.m.isUpdatingLlm
                    onClicked: page.m.saveLlmConnection()
                }
            }
        }
    }

    // ---- Model packs ----
    SettingsSection {
        title: "Model packs"
        SettingsRow {
            title: "On-device OCR"
            subtitle: "Tesseract"
            SettingsPill { text: "Built in" }
        }
        Repeater {
            model: page.m ? page.m.packs : null
            delegate: SettingsRow {
                id: packRow
                required property modelPackListRow row
                separatorAbove: true
                title: packRow.row.name
                subtitle: packRow.row.subtitle
                subtitleLines: 2
                QueuedLabel {
                    visible: packRow.row.queued
                    text: "In the download queue"
                }
                SettingsPill { visible: !packRow.row.queued; text: packRow.row.status; tone: packRow.row.tone }
                SettingsButton {
                    // A pack this build cannot run has nothing to start.
                    visible: !packRow.row.queued && (packRow.row.present || packRow.row.startAction !== "")
                    text: packRow.row.present ? "Show" : packRow.row.startAction
                    Accessible.name: text + " " + packRow.row.name
                    onClicked: packRow.row.present ? page.m.reveal(packRow.row.path) : page.m.download(packRow.row.id)
                }
                // What a partial or failed download left behind can be removed too.
                SettingsButton {
                    visible: !packRow.row.queued && !packRow.row.present && packRow.row.canRemove
                    text: "Remove"
                    Accessible.name: "Remove " + packRow.row.name
                    onClicked: page.m.remove(packRow.row.id)
                }
            }
        }
        Item {
            visible: page.m !== null && !page.m.hasLibrary && page.statusMessage === ""
            Layout.fillWidth: true
            implicitHeight: reading.implicitHeight + 28
            Rectangle { x: 14; width: parent.width - 14; height: 1; color: SettingsPalette.separator }
            RowLayout {
                id: reading
                anchors.fill: parent
                anchors.margins: 14
                spacing: 8
                Spinner { visible: parent.parent.visible }
                Caption { text: "Reading the model folder\u2026" }
            }
        }
        SettingsFooterBar {
            SettingsButton {
                text: page.m ? page.m.downloadMissingLabel : "All Packs Installed"
                kind: SettingsButton.Prominent
                enabled: page.m !== null && page.m.enqueueableCount > 0
                onClicked: page.m.download("")
            }
        }
    }

    // ---- Download source ----
    SettingsSection {
        id: source
        readonly property string endpoint: page.m ? page.m.modelDownloadEndpoint : ""
        property bool editingCustom: false
        readonly property string selection: SettingsDownloadSource.shownOption(source.endpoint, source.editingCustom)
        title: "Download source"
        footnote: "Packs are verified against checksums pinned inside Vantorel, so a mirror changes where bytes come from \u2014 never what installs. Pick the mirror when huggingface.co is slow or unreachable from your network."

        function applyCustomEndpoint() {
            const typed = page.m.addressDraft(customField.text)
            if (typed === "") return
            source.editingCustom = false
            page.m.updateModelDownloadEndpoint(typed)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10
            SettingsMenuPicker {
                implicitWidth: 260
                options: SettingsDownloadSource.options
                selection: source.selection
                enabled: !page.controlling
                Accessible.name: "Download source"
                onPicked: id => {
                    if (SettingsDownloadSource.isCustom(id)) {
                        customField.text = source.endpoint
                        if (page.view) page.view.customEndpointDraft = source.endpoint
                        source.editingCustom = true
                    } else {
                        source.editingCustom = false
                        page.m.updateModelDownloadEndpoint(id)
                    }
                }
            }
            RowLayout {
                visible: SettingsDownloadSource.isCustom(source.selection)
                spacing: 10
                Layout.fillWidth: true
                SettingsTextField {
                    id: customField
                    Layout.fillWidth: true
                    text: page.view ? page.view.customEndpointDraft : ""
                    placeholderText: "https://mirror.example.org"
                    Accessible.name: "Custom download endpoint"
                    onTextEdited: if (page.view) page.view.customEndpointDraft = text
                    onAccepted: source.applyCustomEndpoint()
                }
                SettingsButton {
                    text: "Apply"
                    kind: SettingsButton.Prominent
                    enabled: page.m !== null && page.m.addressDraft(customField.text) !== ""
                    onClicked: source.applyCustomEndpoint()
                }
            }
        }
    }

    // ---- Recent inference ----
    SettingsSection {
        visible: page.m !== null && page.m.recentJobs.length > 0
        title: "Recent inference"
        Repeater {
            model: page.m ? page.m.recentJobs : []
            delegate: SettingsRow {
                id: jobRow
                required property recentModelJob modelData
                required property int index
                separatorAbove: index > 0
                title: jobRow.modelData.title
                subtitle: jobRow.modelData.error !== "" ? jobRow.modelData.error : jobRow.modelData.adapter
                SettingsPill {
                    text: jobRow.modelData.stateLabel
                    tone: jobRow.modelData.tone
                }
            }
        }
    }
}
