// Which parts of the recall screen are shown for a state of the screen. Live mode makes the
// screen a see-through layer: no backdrop, no still and nothing about the shown moment, only the
// bottom rows and the settings button; with nothing recorded and a failed load it shows the
// failure card instead, over the backdrop. QML reads the result as a `recallScreenVisibility`. Pure value; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vantorel::recall {

enum class LoadKind { loading, processing, failed, ready };

struct RecallScreenState {
    bool hasMoments = false;
    bool isLive = false;
    LoadKind load = LoadKind::ready;
    bool hasShownMoment = false;
    bool hasDisplayedStill = false;
    // A moment opened is still being read: its still's place waits for it, and no application
    // is named meanwhile.
    bool awaitsMoment = false;
    // When the awaited moment was recorded is known.
    bool knowsAwaitedTime = false;
    // The settled still is the shown moment's exact still.
    bool settledStillIsShownMoment = false;
    // The still asked for could not be read, also after its moment was read again.
    bool displayedStillIsUnreadable = false;
    bool shownHasVisibleTranscript = false;
    bool daySummaryExpanded = true;
    bool hasSearchSession = false;
    bool hasThumbnailLoader = false;
    bool showsDetails = false;
    bool hasSettingsAction = false;
    bool hasRecordingAction = false;
};

struct RecallScreenVisibility {
    Q_GADGET
    QML_VALUE_TYPE(recallScreenVisibility)
    Q_PROPERTY(bool backdrop MEMBER backdrop)
    Q_PROPERTY(bool content MEMBER content)
    Q_PROPERTY(bool failure MEMBER failure)
    Q_PROPERTY(bool empty MEMBER empty)
    Q_PROPERTY(bool still MEMBER still)
    Q_PROPERTY(bool stillFailure MEMBER stillFailure)
    Q_PROPERTY(bool topAndSideScrims MEMBER topAndSideScrims)
    Q_PROPERTY(bool ocrHighlight MEMBER ocrHighlight)
    Q_PROPERTY(bool appIdentity MEMBER appIdentity)
    Q_PROPERTY(bool processingBadge MEMBER processingBadge)
    Q_PROPERTY(bool detailsButton MEMBER detailsButton)
    Q_PROPERTY(bool settingsButton MEMBER settingsButton)
    Q_PROPERTY(bool daySummaryPanel MEMBER daySummaryPanel)
    Q_PROPERTY(bool transcriptCaption MEMBER transcriptCaption)
    Q_PROPERTY(bool recordingButton MEMBER recordingButton)
    Q_PROPERTY(bool playheadTime MEMBER playheadTime)
    Q_PROPERTY(bool filmstrip MEMBER filmstrip)
    Q_PROPERTY(bool timelineTrack MEMBER timelineTrack)
    Q_PROPERTY(bool detailsPanel MEMBER detailsPanel)

public:
    bool backdrop = false;
    bool content = false;
    bool failure = false;
    bool empty = false;
    bool still = false;
    bool stillFailure = false;
    bool topAndSideScrims = false;
    bool ocrHighlight = false;
    bool appIdentity = false;
    bool processingBadge = false;
    bool detailsButton = false;
    bool settingsButton = false;
    bool daySummaryPanel = false;
    bool transcriptCaption = false;
    bool recordingButton = false;
    // The capsule with the playhead's time: no other moment's time while one is awaited.
    bool playheadTime = false;
    bool filmstrip = false;
    bool timelineTrack = false;
    bool detailsPanel = false;

    static RecallScreenVisibility of(const RecallScreenState& state);
    bool operator==(const RecallScreenVisibility&) const = default;
};

}  // namespace vantorel::recall
