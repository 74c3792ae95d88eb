import QtQuick
import Vantorel.AppOverlay
import Vantorel.Chat
import Vantorel.Onboarding
import Vantorel.Overlay
import Vantorel.Recall
import Vantorel.Timeline

// The recall overlay, back to front: the recall screen, the query bar with the failure banner
// under it, the permission panel while a permission is missing, the settings overlay, the chat. Every
// decision is the root-view controller's (`root`); this file lays the layers out and binds them.
Item {
    id: view

    property var root: null
    property var overlay: null
    property var settings: null
    property var settingsModel: null
    property var hotKeys: null
    property ChatThumbnailLoader chatThumbnails: null

    readonly property var control: root ? root.control : null
    readonly property real chromeTopPadding: Math.max((overlay ? overlay.topSafeAreaInset : 0) + 12, 22)
    readonly property bool settingsPresented: settings !== null && settings.isPresented
    readonly property bool chatPresented: root !== null && root.isChatPresented
    // Only permissions read and found missing hold the screen back: before the first read, and
    // while the daemon cannot even start, the recall screen shows what is wrong.
    readonly property bool showsPermissionPanel: root !== null && root.permissions.hasRead
                                                 && !root.permissions.allGranted
    // The failure card that comes up under the query field asks again where the keyboard goes.
    readonly property bool showsFailureCard: recallView.shows.failure
    onShowsFailureCardChanged: if (showsFailureCard && queryBar.fieldFocused) root.focusQuery()
    Connections {
        target: view.root
        function onStandInFocusRequestChanged() {
            const panel = permissionLayer.item as PermissionPanel
            if (panel) panel.takeKeyboard()
            else recallView.focusFailureCard()
        }
    }

    // What lies behind the settings and the chat: their backdrop covers it and a click on it closes
    // them, so while either is up a screen reader is told nothing of it, only of the panel in front.
    Item {
        anchors.fill: parent
        readonly property bool hiddenFromReader: view.settingsPresented || view.chatPresented
        Accessible.role: Accessible.Pane

        // The overlay's normal content, the recall screen and its query bar: while the permission panel
        // stands in for it, it is faded out and then hidden, so that neither the pointer, Tab nor a
        // screen reader reaches the controls nobody can see.
        Item {
            id: normalContent
            anchors.fill: parent
            opacity: view.showsPermissionPanel ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

            // Drawn over the recall screen, but first in the Tab order, as it is first on the screen:
            // the mode button, the field and the bar's buttons, then the header and what lies below it.
            Column {
                id: centreChrome
                z: 1
                anchors.top: parent.top
                anchors.topMargin: view.chromeTopPadding
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                ImmersiveQueryBar {
                    id: queryBar
                    objectName: "queryBar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Centred clear of the screen's header buttons on either side.
                    maximumWidth: view.width - 2 * recallView.headerButtonsWidth
                    control: view.control
                    mode: view.root ? view.root.queryMode : ImmersiveQueryMode.Search
                    modeTitle: view.root ? view.root.queryModeTitle : ""
                    modeHelp: view.root ? view.root.queryModeHelp : ""
                    placeholder: view.root ? view.root.queryPlaceholder : ""
                    focusRequest: view.root ? view.root.queryFocusRequest : 0
                    canStepOlder: view.root !== null && view.root.canStepOlder
                    canStepNewer: view.root !== null && view.root.canStepNewer
                    onToggleMode: view.root.toggleQueryMode()
                    onSubmit: view.root.submitQuery()
                    onClearQuery: view.root.clearQuery()
                    onOpenChat: view.root.openChat("", false)
                    onStepResult: (step) => view.root.stepSearch(step)
                    onClose: view.root.closeOverlay()
                }
                CaptureFailureBanner {
                    objectName: "captureFailureBanner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    maximumWidth: view.width - 24
                    // With the summaries card open under it on a screen too short for both (a
                    // 1024x640 one at a scale of 2), one line of the message.
                    maximumLines: view.height < 400 && recallView.shows.daySummaryPanel ? 1 : 3
                    visible: view.root !== null && view.root.showsFailureBanner
                    message: view.root ? view.root.failureBannerMessage : ""
                    onRetry: view.root.retryFromBanner()
                }
            }

            RecallView {
                id: recallView
                anchors.fill: parent
                store: view.root ? view.root.store : null
                controlModel: view.control
                repository: view.root ? view.root.images : null
                audioPlayer: view.root ? view.root.audioPlayer : null
                chromeTopPadding: view.chromeTopPadding
                centreChromeWidth: queryBar.width
                centreChromeBottom: centreChrome.y + centreChrome.height
                isLive: view.root ? view.root.isLive : true
                onIsLiveChanged: if (view.root) view.root.isLive = isLive
                opensSettings: true
                onOpenSettings: view.root.openSettings()
                onReload: view.root.reload()
                popsOutHistory: true
                onPopOutHistory: view.root.openHistoryWindow()
                onSearchFrameOpened: view.root.isLive = false
                Component.onCompleted: if (view.root) view.root.recallScreen = recallView.controller
            }
        }

        // The panel stands in for the screen, which is see-through while live: its card is shown over
        // the screen's backdrop, as the failure card is, not over whatever page lies behind the overlay.
        Rectangle {
            anchors.fill: parent
            visible: opacity > 0
            opacity: view.showsPermissionPanel ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            color: RecallPalette.background
        }

        Loader {
            id: permissionLayer
            anchors.fill: parent
            active: view.showsPermissionPanel
            opacity: active ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            // Its first control takes the keyboard as it shows, unless a panel in front of it holds it.
            onLoaded: if (!view.settingsPresented && !view.chatPresented) (item as PermissionPanel).takeKeyboard()
            sourceComponent: PermissionPanel {
                objectName: "permissionPanel"
                coordinator: view.root.permissions
                hotKeys: view.hotKeys
                onOpenSettings: (permission) => view.root.openPermissionSettings(permission)
            }
        }
    }

    // The recall screen beneath watches the window's wheel: over a layer in front of it, the
    // permission panel, the settings or the chat with its backdrop, the wheel moves nothing behind.
    ScrollFence {
        anchors.fill: parent
        visible: view.showsPermissionPanel || view.settingsPresented || view.chatPresented
    }

    Loader {
        id: settingsLayer
        anchors.fill: parent
        active: view.settingsPresented
        // Each front panel takes the keyboard as it opens.
        onLoaded: (item as Item).forceActiveFocus()
        sourceComponent: VantorelSettingsOverlay {
            id: settingsOverlay
            objectName: "settingsOverlay"
            model: view.settingsModel
            hotKeys: view.hotKeys
            onClose: view.root.closeSettings()
            opacity: 0
            scale: 0.98
            Component.onCompleted: entering.start()
            ParallelAnimation {
                id: entering
                NumberAnimation { target: settingsOverlay; property: "opacity"; to: 1; duration: 160; easing.type: Easing.OutQuad }
                NumberAnimation { target: settingsOverlay; property: "scale"; to: 1; duration: 160; easing.type: Easing.OutQuad }
            }
        }
    }

    Loader {
        id: chatLayer
        anchors.fill: parent
        active: view.chatPresented
        onLoaded: (item as Item).forceActiveFocus()
        sourceComponent: VantorelChatOverlay {
            id: chatOverlay
            objectName: "chatOverlay"
            model: view.root.chat
            thumbnailLoader: view.chatThumbnails
            onClose: view.root.closeChat()
            onOpenMoment: (momentID) => view.root.openChatMoment(momentID)
            opacity: 0
            scale: 0.98
            Component.onCompleted: chatEntering.start()
            ParallelAnimation {
                id: chatEntering
                NumberAnimation { target: chatOverlay; property: "opacity"; to: 1; duration: 160; easing.type: Easing.OutQuad }
                NumberAnimation { target: chatOverlay; property: "scale"; to: 1; duration: 160; easing.type: Easing.OutQuad }
            }
        }
    }

    // A layer that closes gives the keyboard back to the control that opened it, or to the query
    // bar.
    FrontPanelFocusReturn {
        onFocusLost: if (view.root) view.root.focusQuery()
    }
}
