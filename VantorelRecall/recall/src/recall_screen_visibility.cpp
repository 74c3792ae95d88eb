#include "vantorel/recall/recall_screen_visibility.hpp"

namespace vantorel::recall {

RecallScreenVisibility RecallScreenVisibility::of(const RecallScreenState& state) {
    const bool live = state.isLive;
    RecallScreenVisibility shown;
    // Live without moments is the see-through layer, unless the timeline could not be opened at
    // all (the daemon did not start): then the failure card says why, over the backdrop, as the
    // empty card is shown (its text does not read over a light page behind the overlay).
    shown.content = state.hasMoments || (live && state.load != LoadKind::failed);
    shown.failure = !shown.content && state.load == LoadKind::failed;
    shown.empty = !shown.content && state.load != LoadKind::failed;
    shown.backdrop = !live || shown.failure;
    if (!shown.content) return shown;
    shown.still = !live && (state.hasDisplayedStill || state.awaitsMoment);
    shown.stillFailure = shown.still && state.displayedStillIsUnreadable;
    shown.topAndSideScrims = !live;
    shown.ocrHighlight = !live && state.hasShownMoment && state.settledStillIsShownMoment;
    shown.appIdentity = !live && !state.awaitsMoment;
    shown.processingBadge = !live && state.load == LoadKind::processing;
    shown.detailsButton = !live;
    shown.settingsButton = state.hasSettingsAction;
    shown.daySummaryPanel = state.daySummaryExpanded;
    shown.transcriptCaption = !live && state.shownHasVisibleTranscript;
    shown.recordingButton = state.hasRecordingAction;
    shown.playheadTime = live || !state.awaitsMoment || state.knowsAwaitedTime;
    shown.filmstrip = state.hasSearchSession && state.hasThumbnailLoader;
    shown.timelineTrack = !shown.filmstrip;
    shown.detailsPanel = state.showsDetails && !live && state.hasShownMoment;
    return shown;
}

}  // namespace vantorel::recall
