// Which parts of the recall screen are shown for a state of the screen. Live mode makes the
// screen a see-through layer: no backdrop, no still and nothing about the shown moment, only the
// bottom rows and the settings button; with nothing recorded and a failed load it shows the
// failure card instead. Pure value; any thread.
#pragma once

namespace vantorel::recall {

enum class LoadKind { loading, processing, failed, ready };

struct RecallScreenState {
    bool hasMoments = false;
    bool isLive = false;
    LoadKind load = LoadKind::ready;
    bool hasShownMoment = false;
    bool hasDisplayedStill = false;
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
    bool filmstrip = false;
    bool timelineTrack = false;
    bool detailsPanel = false;

    static RecallScreenVisibility of(const RecallScreenState& state);
    bool operator==(const RecallScreenVisibility&) const = default;
};

}  // namespace vantorel::recall
