import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Onboarding
import Vantorel.Overlay
import Vantorel.Settings

// The onboarding window's card: the stage's header, its body and its footer, over the model.
// finish() is reported once, when onboarding ends (a last stage's button, or Escape).
DefaultButtonScope {
    id: root

    property VantorelOnboardingModel model: null
    property string greeting: ""
    signal finish()

    // The model's stage, a VantorelOnboardingStage: the lists below follow its order (hot key,
    // privacy, command-line client, models).
    readonly property int stage: model ? model.stage : VantorelOnboardingStage.HotKey
    readonly property OnboardingHotKeyStage hotKeyStage: model ? model.hotKeyStage : null
    readonly property OnboardingPrivacyStage privacyStage: model ? model.privacyStage : null
    readonly property OnboardingCliStage cliStage: model ? model.cliStage : null
    readonly property OnboardingModelsStage modelsStage: model ? model.modelsStage : null
    readonly property bool recording: hotKeyStage !== null && hotKeyStage.hotKeys !== null
                                      && hotKeyStage.hotKeys.isRecording

    width: 460
    implicitWidth: 460
    implicitHeight: card.implicitHeight
    height: implicitHeight
    focus: true

    OnboardingFlow {
        id: flow
        model: root.model
        onFinished: root.finish()
    }

    // Return on no button does what the stage's key button does; a focused button takes it itself.
    onDefaultAction: if (!root.recording) flow.performKeyAction()

    // The keyboard is on the stage's main button as the window opens and as each stage comes, and
    // goes back there when the control that had it goes with what it did ("Install CLI" done); a
    // control that is only busy for a moment takes it again. The recorder takes it itself.
    FocusLanding {
        id: landing
        area: root
        onFell: lost => { if (!root.recording) land(lost && lost.visible ? lost : root.mainButton()) }
    }
    // The models stage shows its buttons once it has read the models.
    Connections {
        target: flow
        function onFooterChanged() { landing.askAgain() }
    }
    function mainButton(): Item {
        const buttons = footer.item ? (footer.item as Item).children : []
        let shown = null
        for (let i = 0; i < buttons.length; ++i) {
            const button = buttons[i]
            if (!(button instanceof OnboardingPrimaryButton) || !button.visible) continue
            if (button.enabled) return button
            shown = shown ?? button
        }
        return shown
    }
    Keys.onEscapePressed: event => { if (!root.recording) flow.finish(); else event.accepted = false }

    // The privacy stage's "Add app": a sheet over the card.
    ApplicationChooser {
        id: appChooser
        message: "Choose an app to skip."
        dimRadius: card.radius
        applications: root.privacyStage ? root.privacyStage.appChoices : []
        onChosen: bundleId => root.privacyStage.exclude(ExclusionKind.Application, bundleId)
    }

    Rectangle {
        id: card
        width: 460
        implicitHeight: content.implicitHeight + 56
        height: implicitHeight
        radius: 22
        clip: true
        color: Qt.rgba(0.055, 0.052, 0.06, 1)
        opacity: flow.isClosing ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Qt.rgba(1, 0.2, 0.14, 0.16) }
                GradientStop { position: 0.5; color: "transparent" }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.13)
            border.width: 1
        }

        ColumnLayout {
            id: content
            x: 28
            y: 28
            width: parent.width - 56
            spacing: 0

            RowLayout {
                spacing: 9
                Rectangle { width: 18; height: 2; color: RecallChromePalette.accent }
                Text {
                    text: ["LOCAL ONLY / VANTOREL", "LOCAL ONLY / PRIVACY", "LOCAL ONLY / CLI",
                           "LOCAL ONLY / MODELS"][root.stage]
                    color: RecallChromePalette.accent
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    font.letterSpacing: 1.1
                }
            }
            Item { implicitHeight: 20 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    visible: root.stage === VantorelOnboardingStage.HotKey
                    text: root.greeting
                    textFormat: Text.PlainText
                    color: RecallChromePalette.textTertiary
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Text {
                    Layout.fillWidth: true
                    text: ["Open Vantorel.", "Choose what to skip.", "Connect your agents.",
                           root.modelsStage ? root.modelsStage.title : ""][root.stage]
                    color: RecallChromePalette.textPrimary
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Item { implicitHeight: 22 }
            Loader {
                Layout.fillWidth: true
                Layout.minimumHeight: 220
                Layout.preferredHeight: Math.max(220, item ? (item as Item).implicitHeight : 0)
                sourceComponent: [hotKeyBody, privacyBody, cliBody, modelsBody][root.stage]
            }
            Item { implicitHeight: 20 }
            Loader {
                id: footer
                Layout.fillWidth: true
                sourceComponent: [hotKeyFooter, privacyFooter, cliFooter, modelsFooter][root.stage]
            }
        }
    }

    // ---- hot key ----
    Component {
        id: hotKeyBody
        Item {
            implicitHeight: 142
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.035)
                border.color: Qt.rgba(1, 1, 1, 0.07)
                border.width: 1
                Rectangle {
                    anchors.centerIn: parent
                    width: 420
                    height: 420
                    radius: 210
                    opacity: root.hotKeyStage && root.hotKeyStage.didPractice ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(1, 0.2, 0.14, 0.2) }
                        GradientStop { position: 0.5; color: "transparent" }
                    }
                    visible: false
                }
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 16
                RecallHotKeyField {
                    Layout.alignment: Qt.AlignHCenter
                    store: root.hotKeyStage ? root.hotKeyStage.hotKeys : null
                    size: RecallKeycap.Hero
                    isHighlighted: root.hotKeyStage !== null && root.hotKeyStage.didPractice
                    pressedSegments: root.hotKeyStage ? root.hotKeyStage.pressedSegments : []
                    highlightedSegments: root.hotKeyStage ? root.hotKeyStage.highlightedSegments : []
                    overridesBeginRecording: true
                    onBeginRecording: root.hotKeyStage.beginRecording()
                }
                OnboardingHintLabel {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredHeight: 32
                    text: root.hotKeyStage ? root.hotKeyStage.hint.text : ""
                    symbol: root.hotKeyStage ? root.hotKeyStage.hint.symbol : ""
                    tone: root.hotKeyStage ? root.hotKeyStage.hint.tone : HotKeyHintTone.Tertiary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
    Component {
        id: hotKeyFooter
        RowLayout {
            spacing: 10
            OnboardingQuietButton {
                visible: root.recording
                text: "Never mind"
                onClicked: root.hotKeyStage.hotKeys.cancelRecording()
            }
            OnboardingQuietButton {
                visible: !root.recording
                text: "Change shortcut"
                onClicked: root.hotKeyStage.beginRecording()
            }
            OnboardingQuietButton {
                visible: !root.recording && root.hotKeyStage !== null && !root.hotKeyStage.hotKeys.isDefault
                text: "Reset"
                onClicked: root.hotKeyStage.hotKeys.restoreDefault()
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            OnboardingPrimaryButton {
                text: root.hotKeyStage && root.hotKeyStage.didPractice ? "Continue" : "Got it"
                isKeyAction: root.hotKeyStage !== null && root.hotKeyStage.didPractice
                onClicked: flow.performKeyAction()
            }
        }
    }

    // ---- privacy ----
    Component {
        id: privacyBody
        ColumnLayout {
            visible: root.privacyStage !== null
            implicitHeight: 196
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 174
                spacing: 14
                OnboardingExclusionColumn {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "Apps"
                    emptyText: "None"
                    entries: root.privacyStage ? root.privacyStage.apps : []
                    onRemove: id => root.privacyStage.include(ExclusionKind.Application, id)
                    OnboardingQuietButton {
                        id: addApp
                        text: "Add app"
                        symbol: "plus"
                        enabled: root.privacyStage !== null && !root.privacyStage.isUpdating
                        onClicked: appChooser.openFrom(addApp)
                    }
                }
                OnboardingExclusionColumn {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    title: "Websites"
                    emptyText: "None"
                    entries: root.privacyStage ? root.privacyStage.domains : []
                    onRemove: id => root.privacyStage.include(ExclusionKind.WebDomain, id)
                    RowLayout {
                        width: parent ? parent.width : 0
                        spacing: 7
                        RecallSymbol { name: "globe"; pointSize: 12; color: RecallChromePalette.textSecondary }
                        TextField {
                            id: domainField
                            Layout.fillWidth: true
                            placeholderText: "bank.example"
                            color: RecallChromePalette.textPrimary
                            placeholderTextColor: RecallChromePalette.textTertiary
                            font.pixelSize: 12
                            background: null
                            padding: 0
                            Accessible.name: "Website to skip"
                            onAccepted: if (flow.submitDomain(text)) text = ""
                            Keys.onReturnPressed: event => { if (flow.submitDomain(text)) text = ""; event.accepted = true }
                        }
                        OnboardingQuietButton {
                            text: "Save"
                            enabled: root.privacyStage !== null && !root.privacyStage.isUpdating && domainField.text.trim().length > 0
                            onClicked: if (flow.submitDomain(domainField.text)) domainField.text = ""
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                readonly property bool hasMessage: root.privacyStage !== null && root.privacyStage.message.length > 0
                text: hasMessage ? root.privacyStage.message : "Installed password managers are skipped automatically."
                textFormat: Text.PlainText
                color: hasMessage ? RecallChromePalette.accent : RecallChromePalette.textSecondary
                font.pixelSize: 11
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    Component {
        id: privacyFooter
        RowLayout {
            spacing: 10
            OnboardingQuietButton { text: "Back"; onClicked: root.model.goBack() }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            OnboardingPrimaryButton { text: "Continue"; isKeyAction: true; onClicked: flow.performKeyAction() }
        }
    }

    // ---- command-line client ----
    Component {
        id: cliBody
        ColumnLayout {
            spacing: 14
            Text {
                Layout.fillWidth: true
                text: "Install the CLI for trusted agents. It can search your vault, change settings, and delete history."
                color: RecallChromePalette.textSecondary
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: cliCard.implicitHeight + 28
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.035)
                border.color: Qt.rgba(1, 1, 1, 0.07)
                border.width: 1
                ColumnLayout {
                    id: cliCard
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 8
                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        RecallSymbol {
                            name: root.cliStage && root.cliStage.isInstalled ? "checkmark.circle.fill" : "terminal"
                            pointSize: 14
                            color: root.cliStage && root.cliStage.isInstalled ? Qt.rgba(1, 1, 1, 0.9) : RecallChromePalette.accent
                        }
                        Text {
                            text: root.cliStage && root.cliStage.isInstalled ? "Installed" : "Not on PATH yet"
                            color: RecallChromePalette.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Item { Layout.fillWidth: true }
                        RecallActivityIndicator {
                            visible: root.cliStage !== null && root.cliStage.isInstalling
                            running: visible
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.cliStage ? root.cliStage.status : ""
                        textFormat: Text.PlainText
                        color: RecallChromePalette.textTertiary
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: root.cliStage !== null && root.cliStage.message.length > 0
                        text: root.cliStage ? root.cliStage.message : ""
                        textFormat: Text.PlainText
                        // The accent reads as an error on this palette: only a failure wears it.
                        color: root.cliStage && root.cliStage.installFailed ? RecallChromePalette.accent
                                                                            : RecallChromePalette.textSecondary
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        text: root.cliStage ? root.cliStage.pathExportLine : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: RecallChromePalette.textTertiary
                        font.pixelSize: 11
                        font.family: "monospace"
                        wrapMode: TextEdit.Wrap
                        // Read as a text a reader can read out and copy from, as the eye reads it.
                        Accessible.role: Accessible.EditableText
                        Accessible.readOnly: true
                        Accessible.name: "Shell line that adds the install folder to PATH"
                    }
                }
            }
            // The body slot is taller than the stage: the stage stays at its top.
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: cliFooter
        RowLayout {
            spacing: 10
            OnboardingQuietButton { text: "Back"; onClicked: root.model.goBack() }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            OnboardingQuietButton { text: "Skip CLI"; onClicked: flow.continueFromCli() }
            OnboardingQuietButton {
                visible: root.cliStage !== null && !root.cliStage.isInstalled
                text: root.cliStage && root.cliStage.isInstalling ? "Installing…" : "Install CLI"
                enabled: root.cliStage !== null && !root.cliStage.isInstalling
                onClicked: root.cliStage.install()
            }
            OnboardingPrimaryButton {
                text: "Continue"
                isKeyAction: root.cliStage !== null && root.cliStage.isInstalled
                onClicked: flow.performKeyAction()
            }
        }
    }

    // ---- models ----
    Component {
        id: modelsBody
        ColumnLayout {
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: root.modelsStage ? root.modelsStage.intro : ""
                color: RecallChromePalette.textSecondary
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                visible: root.modelsStage !== null && root.modelsStage.isLoading && !root.modelsStage.hasLibrary
                spacing: 8
                RecallActivityIndicator { running: parent.visible; implicitWidth: 16; implicitHeight: 16 }
                Text { text: "Checking models…"; color: RecallChromePalette.textTertiary; font.pixelSize: 12 }
            }
            Rectangle {
                visible: root.modelsStage !== null && !(root.modelsStage.isLoading && !root.modelsStage.hasLibrary)
                Layout.fillWidth: true
                implicitHeight: packs.implicitHeight
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.035)
                ColumnLayout {
                    id: packs
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: root.modelsStage ? root.modelsStage.packRows : []
                        delegate: ColumnLayout {
                            id: pack
                            required property modelPackRow modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle { visible: pack.index > 0; Layout.fillWidth: true; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 48
                                Layout.leftMargin: 12
                                Layout.rightMargin: 12
                                spacing: 10
                                Accessible.role: Accessible.ListItem
                                Accessible.name: pack.modelData.name + ", " + pack.modelData.subtitle
                                RecallSymbol {
                                    name: pack.modelData.symbol
                                    pointSize: 16
                                    color: pack.modelData.isPresent ? Qt.rgba(1, 1, 1, 0.9) : RecallChromePalette.accent
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Text {
                                        text: pack.modelData.name
                                        textFormat: Text.PlainText
                                        color: RecallChromePalette.textPrimary
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        text: pack.modelData.subtitle
                                        color: RecallChromePalette.textTertiary
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                    }
                                }
                                Item { Layout.fillWidth: true }
                                RecallActivityIndicator {
                                    visible: pack.modelData.showsActivity
                                    running: visible
                                    implicitWidth: 16
                                    implicitHeight: 16
                                }
                            }
                        }
                    }
                }
            }
            ColumnLayout {
                visible: root.modelsStage !== null && root.modelsStage.showsDownloadBlock
                Layout.fillWidth: true
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: root.modelsStage ? root.modelsStage.downloadLine : ""
                        textFormat: Text.PlainText
                        color: RecallChromePalette.textSecondary
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        text: (root.modelsStage ? root.modelsStage.downloadPercentShown : 0) + "%"
                        color: RecallChromePalette.textPrimary
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
                // The accent fills what has arrived, over a faint track.
                ProgressBar {
                    id: downloadBar
                    objectName: "modelDownloadBar"
                    Layout.fillWidth: true
                    implicitHeight: 6
                    from: 0
                    to: 1
                    value: root.modelsStage ? root.modelsStage.downloadFraction : 0
                    Accessible.name: "Model download progress"
                    background: Rectangle {
                        implicitHeight: 6
                        radius: 3
                        color: Qt.rgba(1, 1, 1, 0.1)
                    }
                    contentItem: Item {
                        implicitHeight: 6
                        Rectangle {
                            width: downloadBar.visualPosition * parent.width
                            height: parent.height
                            radius: 3
                            color: RecallChromePalette.accent
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.modelsStage ? root.modelsStage.note : ""
                textFormat: Text.PlainText
                color: root.modelsStage && root.modelsStage.message.length > 0 ? RecallChromePalette.accent
                                                                               : RecallChromePalette.textTertiary
                font.pixelSize: 11
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: modelsFooter
        RowLayout {
            spacing: 10
            OnboardingQuietButton { text: "Back"; onClicked: root.model.goBack() }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            OnboardingQuietButton {
                visible: flow.modelsFooter === ModelsFooter.Downloading && root.modelsStage.hasUnscheduledRequiredPacks
                text: "Download models"
                enabled: !root.modelsStage.isStartingDownload
                onClicked: root.modelsStage.downloadRequired()
            }
            OnboardingPrimaryButton {
                visible: flow.modelsFooter === ModelsFooter.Downloading
                text: "Close"
                isKeyAction: true
                onClicked: flow.performKeyAction()
            }
            OnboardingQuietButton {
                visible: flow.modelsFooter === ModelsFooter.CheckAgain
                text: "Check again"
                onClicked: root.modelsStage.refresh()
            }
            OnboardingPrimaryButton {
                visible: flow.modelsFooter === ModelsFooter.Ready
                text: "Start using Vantorel"
                isKeyAction: true
                onClicked: flow.performKeyAction()
            }
            OnboardingQuietButton {
                visible: flow.modelsFooter === ModelsFooter.Choose
                text: "Skip for now"
                onClicked: flow.finish()
            }
            OnboardingPrimaryButton {
                visible: flow.modelsFooter === ModelsFooter.Choose
                text: root.modelsStage && root.modelsStage.isStartingDownload ? "Starting…"
                      : (root.modelsStage && root.modelsStage.downloadPaused ? "Resume download" : "Download models")
                isKeyAction: true
                enabled: flow.hasKeyAction
                onClicked: flow.performKeyAction()
            }
        }
    }
}
