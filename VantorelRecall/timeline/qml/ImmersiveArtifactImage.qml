import QtQuick
import Vantorel.Chrome
import Vantorel.Timeline

// The large still behind the recall screen's chrome: two stacked slots that the player
// cross-fades, and the chrome's activity indicator (it steps, drawing a few frames a second)
// until the first still is shown or could not be read. The host sets the player's loader from C++
// and changes artifactID as the playhead moves; an empty artifactID takes the still off. While
// `awaitsStill` the still to show is not known yet: nothing stands in for it but the indicator.
Item {
    id: root

    property string artifactID: ""
    property bool animatesTransition: true
    property bool awaitsStill: false
    readonly property alias player: player
    signal settled(string id, size pixelSize)

    RecallStillPlayer {
        id: player
        slotA: slotA
        slotB: slotB
        onSettledChanged: if (settledID !== "") root.settled(settledID, settledPixelSize)
    }

    ArtifactStillItem {
        id: slotA
        objectName: "recall-slot-a"
        anchors.fill: parent
        z: player.overlaySlotIsA ? 1 : 0
    }
    ArtifactStillItem {
        id: slotB
        objectName: "recall-slot-b"
        anchors.fill: parent
        z: player.overlaySlotIsA ? 0 : 1
    }
    RecallActivityIndicator {
        objectName: "stillProgress"
        anchors.centerIn: parent
        // Not over a still that could not be read: the host says so where it would stand.
        visible: root.awaitsStill
                 || (!player.hasVisibleStill && root.artifactID !== "" && player.failedID !== root.artifactID)
        running: visible
        width: 24
        height: 24
        opacity: 0.65
    }

    // No still wanted (the screen went live): the next one is shown as the first, as if anew.
    onArtifactIDChanged: {
        if (artifactID !== "") player.request(artifactID, animatesTransition)
        else player.clear()
    }
    Component.onCompleted: if (artifactID !== "") player.request(artifactID, animatesTransition)
    Component.onDestruction: player.invalidate()
}
