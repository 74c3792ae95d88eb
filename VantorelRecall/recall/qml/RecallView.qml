import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantorel.Chrome
import Vantorel.Timeline
import Vantorel.Summaries
import Vantorel.Recall

// The overlay's main screen: the still of the moment under the playhead over the whole window,
// the header, the day-summary panel, the transcript caption, the chrome row and the timeline
// track (or, while a search is open, its filmstrip), and the details panel at the right. Before
// the first moments it shows the empty or the failure card. The host hands it the overlay's
// models; every decision is the controller's.
FocusScope {
    id: root

    property QtObject store: null
    property QtObject controlModel: null
    property QtObject repository: null
    property QtObject audioPlayer: null
    property alias isLive: controller.isLive
    property alias isProcessing: controller.isProcessing
    property alias opensSettings: controller.opensSettings
    property alias popsOutHistory: controller.popsOutHistory
    property real chromeTopPadding: 22
    // The width the host's own chrome takes at the middle of the header row (the query bar):
    // the application identity gives way to it.
    property real centreChromeWidth: 0
    // Where the host's chrome over the middle of the header ends (its query bar, and a banner
    // under it), from the screen's top: the summaries card starts below it, and the height it
    // takes under the header is the card's less.
    property real centreChromeBottom: 0
    readonly property real centreChromeBelowHeader: Math.max(0, centreChromeBottom + 8 - chromeTopPadding - headerRow.height)
    // What the header's buttons take at the right, where the centred chrome must keep clear of.
    readonly property real headerButtonsWidth: headerButtons.width + headerRow.Layout.rightMargin + headerRow.spacing
    readonly property alias controller: controller
    signal openSettings()
    signal popOutHistory()
    // The failure card's "Try Again", for a host that starts the daemon first.
    signal reload()
    signal searchFrameOpened(int index)

    readonly property recallScreenVisibility shows: controller.visibility
    readonly property recallMomentIdentity shown: controller.shown

    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: "recall-screen"

    RecallViewController {
        id: controller
        store: root.store
        controlModel: root.controlModel
        repository: root.repository
        audioPlayer: root.audioPlayer
        onOpenSettings: root.openSettings()
        onPopOutHistory: root.popOutHistory()
        onSearchFrameOpened: (index) => root.searchFrameOpened(index)
        Component.onCompleted: attachStillPlayer(still.player)
    }

    // Gives the failure card's "Try Again" the keyboard while the card shows; false otherwise.
    function focusFailureCard(): bool {
        return failureCard.takeKeyboard()
    }

    // The arrows travel while the screen itself has the keyboard (the timeline takes its own);
    // a control of the screen that holds it leaves them alone.
    Keys.onLeftPressed: (event) => {
        event.accepted = root.Window.activeFocusItem === root
        if (event.accepted) controller.navigation.moveLeft()
    }
    Keys.onRightPressed: (event) => {
        event.accepted = root.Window.activeFocusItem === root
        if (event.accepted) controller.navigation.moveRight()
    }
    Keys.onSpacePressed: (event) => { event.accepted = controller.space() }

    Rectangle {
        anchors.fill: parent
        visible: root.shows.backdrop
        color: RecallPalette.background
    }

    Item {
        id: content
        anchors.fill: parent
        visible: root.shows.content

        ImmersiveArtifactImage {
            id: still
            anchors.fill: parent
            visible: root.shows.still
            artifactID: root.shows.still ? controller.displayedArtifactID : ""
            awaitsStill: root.shows.still && controller.awaitsMoment
            animatesTransition: !controller.navigation.isScrubbing
            onSettled: (id, pixelSize) => controller.settle(id, pixelSize)
        }

        // The shown moment's still could not be read: said so over the backdrop, where another
        // moment's still would otherwise stand.
        Column {
            objectName: "stillFailure"
            visible: root.shows.stillFailure
            anchors.centerIn: parent
            spacing: 10
            Accessible.role: Accessible.StaticText
            Accessible.name: stillFailureText.text
            RecallSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "photo"
                color: RecallPalette.textTertiary
                pointSize: 28
            }
            Text {
                id: stillFailureText
                text: qsTr("This moment’s still could not be loaded.")
                textFormat: Text.PlainText
                color: RecallPalette.textSecondary
                font.pixelSize: 13
            }
        }

        // The darkening gradients between the still and the chrome.
        RecallScrims {
            anchors.fill: parent
            enabled: false
            topAndSides: root.shows.topAndSideScrims
        }

        OcrHighlightOverlay {
            objectName: "ocrHighlight"
            anchors.fill: parent
            visible: root.shows.ocrHighlight
            controller: controller
            blinkToken: controller.settledStillID
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // The header: who the moment belongs to, then the processing badge and the buttons.
            RowLayout {
                id: headerRow
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 26
                Layout.rightMargin: 26
                Layout.topMargin: root.chromeTopPadding
                spacing: 10
                AppIdentity {
                    objectName: "appIdentity"
                    visible: root.shows.appIdentity
                    Layout.alignment: Qt.AlignTop
                    // Up to the row's spacing short of the centred chrome.
                    Layout.maximumWidth: Math.max(0, (root.width - root.centreChromeWidth) / 2 - headerRow.Layout.leftMargin
                                                     - headerRow.spacing)
                    applicationName: root.shown.applicationName
                    bundleIdentifier: root.shown.bundleIdentifier
                    windowTitle: root.shown.windowTitle
                    isIdle: !root.shown.hasApplication
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 24 }
                // Gives way to the centred chrome: where the header leaves it no room for its
                // title it shows the symbol alone, and where not even for that it is not shown.
                RecallGlass {
                    id: processingBadge
                    objectName: "processingBadge"
                    // Up to the row's spacing short of the centred chrome and of the buttons.
                    readonly property real room: (root.width - root.centreChromeWidth) / 2 - headerRow.Layout.rightMargin
                                                 - headerButtons.width - 2 * headerRow.spacing
                    readonly property real symbolWidth: badgeSymbol.implicitWidth + 24
                    readonly property bool titled: symbolWidth + badge.spacing + badgeTitle.implicitWidth <= room
                    visible: root.shows.processingBadge && symbolWidth <= room
                    shape: RecallGlassShape.Capsule
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: badge.implicitWidth + 24
                    implicitHeight: 40
                    Accessible.role: Accessible.StaticText
                    Accessible.name: badgeTitle.text
                    Row {
                        id: badge
                        anchors.centerIn: parent
                        spacing: 5
                        RecallSymbol {
                            id: badgeSymbol
                            anchors.verticalCenter: parent.verticalCenter
                            name: "sparkles"
                            color: Qt.rgba(1, 1, 1, 0.86)
                            pointSize: 11
                        }
                        Text {
                            id: badgeTitle
                            objectName: "processingBadgeTitle"
                            visible: processingBadge.titled
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                            text: qsTr("Understanding")
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.86)
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }
                }
                RecallGlassCluster {
                    id: headerButtons
                    Layout.alignment: Qt.AlignTop
                    Row {
                        spacing: 10
                        RecallChromeIconButton {
                            objectName: "detailsButton"
                            visible: root.shows.detailsButton
                            symbol: controller.details.shows ? "sidebar.right" : "info.circle"
                            help: controller.details.shows ? qsTr("Hide captured context") : qsTr("Show captured context")
                            onClicked: controller.details.toggle()
                        }
                        RecallChromeIconButton {
                            objectName: "settingsButton"
                            visible: root.shows.settingsButton
                            symbol: "gearshape"
                            help: qsTr("Settings")
                            onClicked: root.openSettings()
                        }
                    }
                }
            }

            // Its 100 points give way to the summaries card's empty state, which does not scroll,
            // where the screen is too short for both; never to the host's centred chrome.
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: Math.max(root.centreChromeBelowHeader, daySummaryHost.visible
                                               ? Math.max(0, 100 - Math.max(0, panel.implicitHeight - panel.maximumHeight)) : 100)
            }

            Item {
                id: daySummaryHost
                objectName: "daySummaryHost"
                // Enters rising from the bottom edge as it fades in; leaves the same way back.
                property real presence: root.shows.daySummaryPanel ? 1 : 0
                Behavior on presence { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                visible: presence > 0
                opacity: presence
                transform: Translate { y: (1 - daySummaryHost.presence) * (root.height - daySummaryHost.y) }
                Layout.fillWidth: true
                Layout.leftMargin: 26
                Layout.rightMargin: 26
                Layout.bottomMargin: 10
                implicitHeight: panel.implicitHeight
                ScrollFence { anchors.fill: panel }
                DaySummaryPanel {
                    id: panel
                    model: controller.daySummary.panel
                    // The host's chrome under the header takes the lines the card keeps for a
                    // screen too short for more.
                    minimumListHeight: root.centreChromeBelowHeader > 0 ? 0 : 48
                    // What the other rows and the spacer's 100 points (or the centred chrome's
                    // height under the header, where more) leave of the screen's height.
                    maximumHeight: root.height - root.chromeTopPadding - headerRow.height
                                   - Math.max(100, root.centreChromeBelowHeader) - 10
                                   - (caption.visible ? caption.height + 12 : 0) - chromeRow.height - 9
                                   - (track.visible ? track.height : filmstrip.height) - 18
                }
            }

            TranscriptCaption {
                id: caption
                objectName: "transcriptCaption"
                visible: root.shows.transcriptCaption && text !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 26
                Layout.rightMargin: 26
                Layout.bottomMargin: 12
                text: controller.caption.text
                canPlay: controller.caption.canPlay
                isPlaying: controller.caption.isPlaying
                isBuffering: controller.caption.isBuffering
                help: controller.caption.help
                onToggleAudio: controller.toggleShownAudio()
            }

            // The chrome row: capture status, the day-summary button and the zoom, with the
            // playhead's time centred over the track.
            Item {
                id: chromeRow
                Layout.fillWidth: true
                Layout.bottomMargin: 9
                implicitHeight: Math.max(controls.implicitHeight, timestamp.implicitHeight)
                RowLayout {
                    id: controls
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 26
                    anchors.rightMargin: 26
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    TimelineRecordingStatusButton {
                        id: recordingStatus
                        objectName: "recordingStatus"
                        visible: root.shows.recordingButton
                        recordingState: controller.recording.state
                        isChanging: controller.recording.isChanging
                        onToggled: controller.recording.toggle()
                    }
                    RecallGlassCluster {
                        id: daySummaryCluster
                        RecallChromeIconButton {
                            objectName: "daySummaryButton"
                            symbol: controller.daySummary.expanded ? "rectangle.bottomhalf.inset.filled" : "list.bullet.rectangle"
                            help: controller.daySummary.expanded ? qsTr("Hide today's summary") : qsTr("Show today's summary")
                            tint: controller.daySummary.expanded ? RecallPalette.ray : "white"
                            onClicked: controller.daySummary.toggle()
                        }
                    }
                    TimelineZoomStrip {
                        id: zoom
                        objectName: "zoomStrip"
                        // Gives way to the playhead's time centred over the row where the row
                        // leaves it no room beside it (a narrow screen, a large scale factor).
                        readonly property real room: (chromeRow.width - timestamp.width) / 2 - controls.anchors.leftMargin
                                                     - (recordingStatus.visible ? recordingStatus.width + controls.spacing : 0)
                                                     - daySummaryCluster.width - 2 * controls.spacing
                        visible: !timestamp.visible || implicitWidth <= room
                        accent: RecallPalette.ray
                        zoom: controller.navigation.timelineZoom
                        onZoomChanged: controller.navigation.timelineZoom = zoom
                        onIsDraggingChanged: controller.navigation.isZoomingTimeline = isDragging
                    }
                    Item { Layout.fillWidth: true }
                }
                PlayheadTimestamp {
                    id: timestamp
                    objectName: "playheadTime"
                    visible: root.shows.playheadTime
                    anchors.centerIn: parent
                    // Centred over the row, clear of the capture status and the summaries button.
                    maximumWidth: chromeRow.width - 2 * (controls.anchors.leftMargin + daySummaryCluster.width + controls.spacing
                                                         + (recordingStatus.visible ? recordingStatus.width + controls.spacing : 0))
                    accent: RecallPalette.ray
                    date: controller.selectedDate
                    isLive: controller.effectiveIsLive
                }
            }

            AppUsageTimeline {
                id: track
                objectName: "timelineTrack"
                visible: root.shows.timelineTrack
                Layout.fillWidth: true
                Layout.bottomMargin: 18
                model: controller.navigation.trackModel
                isZooming: controller.navigation.isZoomingTimeline
                playheadColor: RecallPalette.ray
                playheadMs: controller.selectedDate.getTime()
                playheadText: timestamp.spokenTime
                onStepOlder: controller.navigation.moveLeft()
                onStepNewer: controller.navigation.moveRight()
            }
            SearchFilmstrip {
                id: filmstrip
                objectName: "searchFilmstrip"
                visible: root.shows.filmstrip
                Layout.fillWidth: true
                Layout.bottomMargin: 18
                model: controller.search.filmstrip
            }
        }

        RecallDetailsMenu {
            id: detailsMenu
            objectName: "detailsMenu"
            // Enters from the right edge as it fades in; leaves the same way back.
            property real presence: root.shows.detailsPanel ? 1 : 0
            Behavior on presence { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            visible: presence > 0
            opacity: presence
            transform: Translate { x: (1 - detailsMenu.presence) * (detailsMenu.width + 26) }
            controller: controller
            anchors.right: parent.right
            anchors.rightMargin: 26
            y: root.chromeTopPadding + 52
        }

        ScrollWheelMonitor {
            anchors.fill: parent
            onScrolled: (delta, isPrecise, ended) => controller.navigation.scroll(delta, isPrecise, ended)
        }

        // A click on the screen gives it the keyboard back from the query bar, for Space and the
        // arrows.
        TapHandler { onTapped: root.forceActiveFocus() }

        DragHandler {
            target: null
            dragThreshold: 3
            onTranslationChanged: if (active) controller.navigation.dragChanged(translation.x)
            onActiveChanged: if (!active) controller.navigation.dragEnded()
        }
    }

    EmptyRecallView {
        objectName: "emptyView"
        visible: root.shows.empty
        anchors.fill: parent
        anchors.margins: 40
        isProcessing: controller.isProcessing
    }
    FailureView {
        id: failureCard
        objectName: "failureView"
        visible: root.shows.failure
        anchors.centerIn: parent
        message: controller.failureMessage
        canReload: true
        onReload: {
            controller.reload()
            root.reload()
        }
    }
}
