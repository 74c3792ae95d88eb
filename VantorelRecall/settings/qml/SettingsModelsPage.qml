import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// AI Models: the packs with their actions, the download queue, the download source, the
// assistant's source and connection, and the recent model jobs.
ColumnLayout {
    id: page
    property var model: null
    readonly property var m: page.model
    readonly property var queue: m ? m.downloadQueue : []
    readonly property string provider: m ? m.llmProvider : "mlx_local"
    readonly property string mirror: "https://hf-mirror.com"
    property bool editingCustomEndpoint: false
    spacing: 20

    SettingsSection {
        title: "Model packs"
        footnote: "Packs download from the model hub and are checked against pinned checksums."
        Repeater {
            model: page.m ? page.m.packs : []
            delegate: SettingsRow {
                id: packRow
                required property var modelData
                required property int index
                separatorAbove: index > 0
                title: modelData.name
                subtitle: modelData.error !== "" ? modelData.error : modelData.subtitle
                subtitleLines: 2
                SettingsPill {
                    text: modelData.status
                    tone: modelData.status === "Ready" || modelData.status === "Loaded" ? "positive"
                        : modelData.status === "Failed" || modelData.status === "Incompatible" ? "danger"
                        : modelData.status === "Needed" || modelData.status === "Incomplete" ? "warning" : "neutral"
                }
                SettingsButton {
                    visible: modelData.startAction !== ""
                    text: modelData.startAction
                    kind: "prominent"
                    onClicked: page.m.download(modelData.id)
                }
                SettingsButton {
                    visible: modelData.canRetry
                    text: "Retry"
                    onClicked: page.m.download(modelData.id)
                }
                SettingsButton {
                    visible: modelData.canCancel
                    text: "Cancel"
                    enabled: page.m !== null && !page.m.isControllingDownload
                    onClicked: page.m.cancelModelDownload(modelData.id)
                }
                SettingsButton {
                    visible: modelData.canRemove
                    text: "Remove"
                    kind: "destructive"
                    onClicked: page.m.remove(modelData.id)
                }
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "Missing packs"
            SettingsButton { text: "Download All"; enabled: page.m !== null; onClicked: page.m.download("") }
        }
    }

    SettingsSection {
        visible: page.queue.length > 0
        title: "Download queue"
        Repeater {
            model: page.queue
            delegate: SettingsRow {
                required property var modelData
                required property int index
                separatorAbove: index > 0
                title: modelData.name + " · " + modelData.stageLabel
                subtitle: [modelData.percent !== undefined ? modelData.percent + "%" : "", modelData.sizeText,
                           modelData.etaText, modelData.error].filter(t => t !== "").join(" · ")
                SettingsButton {
                    visible: modelData.stage === "waiting"
                    text: "Cancel"
                    enabled: page.m !== null && !page.m.isControllingDownload
                    onClicked: page.m.cancelModelDownload(modelData.id)
                }
            }
        }
        SettingsRow {
            separatorAbove: true
            title: "All downloads"
            SettingsButton {
                visible: page.queue.length > 0 && page.queue[0].canPause
                text: "Pause"
                enabled: page.m !== null && !page.m.isControllingDownload
                onClicked: page.m.pauseModelDownloads()
            }
            SettingsButton {
                visible: page.queue.length > 0 && (page.queue[0].canResume || page.queue[0].canRetry)
                text: "Resume"
                enabled: page.m !== null && !page.m.isControllingDownload
                onClicked: page.m.resumeModelDownloads()
            }
            SettingsButton {
                text: "Cancel All"
                kind: "destructive"
                enabled: page.m !== null && !page.m.isControllingDownload
                onClicked: page.m.cancelModelDownloads()
            }
        }
    }

    SettingsSection {
        title: "Download source"
        footnote: "Packs are verified against checksums pinned inside Vantorel, so a mirror changes where bytes come from — never what installs. Pick the mirror when huggingface.co is slow or unreachable from your network."
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 10
            ComboBox {
                id: sourceMenu
                implicitWidth: 260
                readonly property string endpoint: page.m ? page.m.modelDownloadEndpoint : ""
                readonly property string selection: page.editingCustomEndpoint ? "custom"
                    : endpoint === "" ? "" : endpoint === page.mirror ? page.mirror : "custom"
                model: [{ id: "", title: "huggingface.co" }, { id: page.mirror, title: "hf-mirror.com · mirror" },
                        { id: "custom", title: "Custom endpoint…" }]
                textRole: "title"
                currentIndex: selection === "" ? 0 : selection === "custom" ? 2 : 1
                enabled: page.m !== null && !page.m.isControllingDownload
                Accessible.name: "Download source"
                onActivated: index => {
                    const id = model[index].id
                    if (id === "custom") {
                        customField.text = endpoint
                        page.editingCustomEndpoint = true
                    } else {
                        page.editingCustomEndpoint = false
                        page.m.updateModelDownloadEndpoint(id)
                    }
                }
            }
            RowLayout {
                visible: sourceMenu.selection === "custom"
                spacing: 10
                SettingsTextField {
                    id: customField
                    Layout.fillWidth: true
                    placeholderText: "https://mirror.example.org"
                    Accessible.name: "Custom download endpoint"
                    onAccepted: applyButton.clicked()
                }
                SettingsButton {
                    id: applyButton
                    text: "Apply"
                    kind: "prominent"
                    enabled: customField.text.trim() !== ""
                    onClicked: {
                        page.editingCustomEndpoint = false
                        page.m.updateModelDownloadEndpoint(customField.text.trim())
                    }
                }
            }
        }
    }

    SettingsSection {
        title: "Assistant"
        footnote: page.provider === "openai_compatible"
                  ? "The API key goes to the Vantorel service, which keeps it in your keyring. It is never shown again."
                  : ""
        SettingsRow {
            title: "Answers come from"
            ComboBox {
                implicitWidth: 240
                readonly property var providers: ["mlx_local", "ollama", "openai_compatible"]
                model: ["Local model packs", "Ollama", "OpenAI-compatible"]
                currentIndex: providers.indexOf(page.provider)
                enabled: page.m !== null && !page.m.isUpdatingLlm
                Accessible.name: "Assistant provider"
                onActivated: index => page.m.setLlmProvider(providers[index])
            }
        }
        ColumnLayout {
            visible: page.provider !== "mlx_local"
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 8
            SettingsTextField {
                Layout.fillWidth: true
                text: page.m ? page.m.draftLlmBaseUrl : ""
                placeholderText: page.m && page.m.llmProbe.defaultBaseUrl ? page.m.llmProbe.defaultBaseUrl : "http://127.0.0.1:11434"
                Accessible.name: "Base URL"
                onTextEdited: page.m.draftLlmBaseUrl = text
            }
            SettingsTextField {
                Layout.fillWidth: true
                text: page.m ? page.m.draftLlmModel : ""
                placeholderText: "Model name"
                Accessible.name: "Model"
                onTextEdited: page.m.draftLlmModel = text
            }
            SettingsTextField {
                id: keyField
                visible: page.provider === "openai_compatible"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: page.m && page.m.llmApiKeySet ? "A key is stored in the keyring" : "API key"
                Accessible.name: "API key"
                onTextEdited: page.m.draftLlmApiKey = text
                Connections {
                    target: page.m
                    function onChanged() { if (!page.m.hasDraftLlmApiKey) keyField.clear() }
                }
            }
            RowLayout {
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: page.m && page.m.llmProbe.reachable ? SettingsPalette.positive : SettingsPalette.secondaryLabel
                    font.pixelSize: SettingsPalette.captionSize
                    text: !page.m || page.m.llmProbe.reachable === undefined ? ""
                        : page.m.llmProbe.reachable ? "Connected · " + page.m.llmProbe.models.length + " models"
                        : page.m.llmProbe.error
                }
                SettingsButton { text: "Test"; enabled: page.m !== null && !page.m.isProbingLlm; onClicked: page.m.probeLlm() }
                SettingsButton { text: "Save"; kind: "prominent"; enabled: page.m !== null && !page.m.isUpdatingLlm; onClicked: page.m.saveLlmConnection() }
            }
        }
    }

    SettingsSection {
        visible: page.m !== null && page.m.recentJobs.length > 0
        title: "Recent inference"
        Repeater {
            model: page.m ? page.m.recentJobs : []
            delegate: SettingsRow {
                required property var modelData
                required property int index
                separatorAbove: index > 0
                title: modelData.title
                subtitle: modelData.error
                SettingsPill {
                    text: modelData.stateLabel
                    tone: modelData.stateLabel === "OK" ? "positive" : modelData.stateLabel === "Failed" ? "danger" : "neutral"
                }
            }
        }
    }
}
