// The root view's decisions against the in-test daemon: the failure banner, what suspend forgets,
// where search, Ask, chat moments and summary slots take the screen, and where the hosted views'
// actions go.
#include "root_view_fixture.hpp"

#include <QtTest/QTest>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::app_overlay {
namespace {

using root_view_testing::eventually;
using root_view_testing::json;
using root_view_testing::RootViewFixture;

using VantorelRootViewControllerTest = RootViewFixture;

// A recording that a failing helper ended is told under the query bar and stays told: a search
// that answers, one dismissed, or the overlay opened again neither hides it nor starts anew
// behind it; its Retry starts the recording, and the banner goes once it runs.
TEST_F(VantorelRootViewControllerTest, ARecordingTheHelperEndedStaysOnTheBannerUntilRetried) {
    finishOnboarding();
    install();
    ASSERT_TRUE(eventually([&] { return control_.isRecording() && store_.momentCount() == 3; }));
    const QString why = QStringLiteral("recording stopped: the capture helper quit without stopping");
    script_.failRecording(why.toStdString());
    ASSERT_TRUE(eventually([&] { return root_.showsFailureBanner(); }, std::chrono::seconds(10)))
        << "the running recording's poll finds it failed";
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why.toStdString());
    EXPECT_EQ(recordingMarks_.back(), app::CaptureSession::none);
    EXPECT_EQ(trayProblem_.toStdString(), why.toStdString()) << "the tray says why, not that the user paused";

    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return control_.hasSearchSession(); }));
    EXPECT_TRUE(root_.showsFailureBanner());
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why.toStdString());
    root_.clearQuery();
    EXPECT_TRUE(root_.showsFailureBanner());

    const auto starts = count("record_start");
    Q_EMIT bus_.recallDidOpen(QVariant());
    QCoro::waitFor(recording_.reactivate());
    QCoro::waitFor(control_.refreshStatus());
    EXPECT_EQ(count("record_start"), starts) << "a start behind the banner would hide it until the helper fails again";
    EXPECT_TRUE(root_.showsFailureBanner());

    root_.retryFromBanner();
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    EXPECT_EQ(count("record_start"), starts + 1);
    EXPECT_FALSE(root_.showsFailureBanner());
    EXPECT_TRUE(trayProblem_.isEmpty());
}

TEST_F(VantorelRootViewControllerTest, SuspendForgetsWhatWasShown) {
    finishOnboarding();
    QCoro::waitFor(recording_.bootstrap());
    root_.openChat(QString(), false);
    ASSERT_TRUE(root_.isChatPresented());
    // The chat's list read ends first: the chat model outlives nothing it awaits.
    ASSERT_TRUE(eventually([&] { return !chat_.isLoadingList(); }));
    root_.suspend();
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_EQ(store_.momentCount(), 0);
    EXPECT_FALSE(store_.selectedMoment());
}

TEST_F(VantorelRootViewControllerTest, SearchOpensTheHitInHistoryAndTheOverlayReturnsToLive) {
    finishOnboarding();
    install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    ASSERT_TRUE(root_.isLive());
    const auto listings = count("timeline_list:lean");
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m2"; }));
    EXPECT_EQ(count("timeline_list:lean"), listings) << "a hit the store holds costs no listing of the timeline";
    EXPECT_FALSE(root_.isLive());
    EXPECT_TRUE(control_.hasSearchSession());

    // Opening again keeps the selected hit; once the search is dismissed it opens on the latest.
    const int focus = root_.queryFocusRequest();
    Q_EMIT bus_.recallDidOpen(QVariant());
    EXPECT_EQ(root_.queryFocusRequest(), focus + 1) << "the query bar takes the keyboard on each opening";
    EXPECT_FALSE(root_.isLive());
    EXPECT_EQ(store_.selectedMoment()->id, "m2");
    root_.clearQuery();
    Q_EMIT bus_.recallDidOpen(QVariant());
    EXPECT_TRUE(root_.isLive());
    EXPECT_EQ(store_.selectedMoment()->id, "m3");
}

// A search that finds nothing answers so and stays answered; the earlier hit does not stay on screen.
TEST_F(VantorelRootViewControllerTest, ASearchWithoutAHitLeavesTheEarlierHitAndStaysAnswered) {
    finishOnboarding();
    install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !root_.isLive() && control_.hasSearchSession(); }));

    control_.setSearchQuery(QStringLiteral("zebrafish"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !control_.searchNotice().isEmpty(); }));
    EXPECT_EQ(control_.searchNotice(), QString::fromUtf8("No moments matched “zebrafish”."));
    EXPECT_FALSE(control_.hasSearchSession());
    EXPECT_TRUE(control_.searchTally().isEmpty());
    EXPECT_TRUE(root_.isLive()) << "the earlier hit's still is left";
    EXPECT_FALSE(root_.showsFailureBanner());
    QCoro::waitFor(control_.refreshStatus());
    EXPECT_EQ(control_.searchNotice(), QString::fromUtf8("No moments matched “zebrafish”."));
}

TEST_F(VantorelRootViewControllerTest, AskModeHandsTheQuestionToTheChatAndItsMomentsBackToTheTimeline) {
    finishOnboarding();
    QCoro::waitFor(recording_.bootstrap());
    root_.toggleQueryMode();
    EXPECT_NE(root_.queryMode(), overlay::ImmersiveQueryMode::Search);
    control_.setSearchQuery(QStringLiteral("  what did I invoice?  "));
    root_.submitQuery();
    EXPECT_TRUE(root_.isChatPresented());
    EXPECT_TRUE(control_.searchQuery().isEmpty());
    ASSERT_TRUE(eventually([&] {
        for (const auto& line : fake_.requests()) {
            if (line.empty()) continue;
            const auto request = json::parse(line);
            if (request.value("type", "") == "chat_stream")
                return request.value("message", "") == "what did I invoice?";
        }
        return false;
    }));
    ASSERT_TRUE(eventually([&] { return !chat_.isSending(); }));

    root_.openChatMoment(QStringLiteral("m1"));
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_FALSE(root_.isLive());
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m1"; }));
}

// A slot of the summaries, chosen on the recall screen or handed to the opening overlay, leaves
// the search; the keyboard close shuts the screen's details panel before the overlay.
TEST_F(VantorelRootViewControllerTest, SummarySlotsLeaveTheSearchAndTheKeyboardCloseShutsTheDetailsFirst) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    const auto searchInvoice = [&] {
        control_.setSearchQuery(QStringLiteral("invoice"));
        root_.submitQuery();
        return eventually([&] { return control_.hasSearchSession(); });
    };
    const auto slot = slotOfTheFirstMoment();

    ASSERT_TRUE(searchInvoice());
    Q_EMIT screen.daySummary()->panel()->slotSelected(slot);
    EXPECT_FALSE(control_.hasSearchSession());
    EXPECT_TRUE(control_.searchPosition().isEmpty());
    EXPECT_EQ(store_.selectedMoment()->id, "m1");
    ASSERT_TRUE(searchInvoice());
    root_.openSummarySlot(slot);
    EXPECT_FALSE(control_.hasSearchSession());

    EXPECT_FALSE(root_.closeInnerView()) << "nothing open inside";
    screen.setIsLive(false);
    screen.details()->toggle();
    ASSERT_TRUE(screen.visibility().detailsPanel);
    // The chat over the details closes first, alone.
    root_.openChat({}, false);
    EXPECT_TRUE(root_.closeInnerView());
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_TRUE(screen.visibility().detailsPanel);
    EXPECT_TRUE(root_.closeInnerView());
    EXPECT_FALSE(screen.details()->shows());
    EXPECT_FALSE(root_.closeInnerView());
}

// Every way from live into history moves the playhead first: when the screen leaves live the
// chosen moment is already under it, so the first still it asks for is that moment's and never the
// newest one's on the way.
TEST_F(VantorelRootViewControllerTest, LeavingLiveForAMomentMovesThePlayheadBeforeTheScreenLeavesLive) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    std::vector<std::string> underPlayheadOnLeaving;
    const auto record = [&](bool live) {
        if (!live) underPlayheadOnLeaving.push_back(store_.selectedMoment() ? store_.selectedMoment()->id : "");
    };
    const auto fromRoot =
        QObject::connect(&root_, &VantorelRootViewController::isLiveChanged, &root_, [&] { record(root_.isLive()); });
    const auto fromScreen = QObject::connect(&screen, &recall::RecallViewController::isLiveChanged, &screen,
                                             [&] { record(screen.isLive()); });
    const auto rootLive = [&] {
        control_.dismissSearch();
        Q_EMIT bus_.recallDidOpen(QVariant());
    };
    const auto screenLive = [&] {
        store_.selectLatestMoment();
        screen.setIsLive(true);
    };
    const auto slot = slotOfTheFirstMoment();
    const struct {
        const char* way;
        std::function<void()> live;
        std::function<void()> leave;
        std::string moment;
    } ways[] = {
        {"a search's first hit", rootLive,
         [&] {
             control_.setSearchQuery(QStringLiteral("invoice"));
             root_.submitQuery();
             ASSERT_TRUE(eventually([&] { return !root_.isLive(); }));
         },
         "m2"},
        {"a moment of the chat", rootLive, [&] { root_.openChatMoment(QStringLiteral("m1")); }, "m1"},
        {"a summary slot handed to the overlay", rootLive, [&] { root_.openSummarySlot(slot); }, "m1"},
        {"a filmstrip frame on the screen", screenLive,
         [&] {
             control_.setSearchQuery(QStringLiteral("invoice"));
             ASSERT_TRUE(QCoro::waitFor(control_.search()).has_value());
             screenLive();
             screen.selectSearchIndex(0);
         },
         "m2"},
        {"a summary slot on the screen", screenLive, [&] { Q_EMIT screen.daySummary()->panel()->slotSelected(slot); },
         "m1"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.live();
        ASSERT_EQ(store_.selectedMoment()->id, "m3");
        underPlayheadOnLeaving.clear();
        way.leave();
        EXPECT_EQ(underPlayheadOnLeaving, std::vector<std::string>{way.moment});
    }
    QObject::disconnect(fromRoot);
    QObject::disconnect(fromScreen);
}

// The moments of a search go while the overlay shows one of them: the frame selected in place of
// the deleted one is the one the screen shows, as if it were selected by hand.
TEST_F(VantorelRootViewControllerTest, TheScreenShowsTheFrameSelectedInPlaceOfADeletedOne) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    control_.followDeletionsOf(store_);
    control_.setSearchQuery(QStringLiteral("receipt"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !root_.isLive() && store_.selectedMoment(); }));
    ASSERT_EQ(store_.selectedMoment()->id, "m3");

    script_.deleteMoment("m3");
    QCoro::waitFor(store_.reloadAfterHistoryCleared());
    ASSERT_TRUE(control_.hasSearchSession());
    ASSERT_EQ(control_.searchSession()->selectedFrame()->momentId, "m1");
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m1"; }))
        << "the store's rule put " << store_.selectedMoment()->id << " under the playhead";
    EXPECT_EQ(screen.shown().id, QStringLiteral("m1"));
    EXPECT_FALSE(root_.isLive());
}

// A hit on a moment recorded after the store's listing: while the moment is read, the screen shows
// no moment at all rather than the one it showed before, then the hit's own.
TEST_F(VantorelRootViewControllerTest, AHitTheStoreDoesNotHoldYetShowsNoOtherMomentMeanwhile) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return screen.shown().id == QStringLiteral("m2"); }));

    screen.setIsLive(false);
    script_.recordFourthMoment();
    control_.setSearchQuery(QStringLiteral("later"));
    ASSERT_TRUE(QCoro::waitFor(control_.search()));
    script_.setSilent(true);
    root_.selectSearchFrame(0);
    EXPECT_TRUE(screen.awaitsMoment());
    EXPECT_FALSE(screen.shown().present) << screen.shown().id.toStdString() << " stands in for m4";
    EXPECT_TRUE(screen.displayedArtifactID().isEmpty());
    EXPECT_TRUE(screen.visibility().still) << "the still's place waits for m4";
    script_.setSilent(false);
    ASSERT_TRUE(eventually([&] { return screen.shown().id == QStringLiteral("m4"); }));
    EXPECT_FALSE(screen.awaitsMoment());
}

// A citation of a moment that is no longer in the history opens no other moment: the chat comes
// back over the live overlay, with the citation marked as gone.
TEST_F(VantorelRootViewControllerTest, AChatMomentNoLongerInTheHistoryBringsTheChatBackWithItsCitationMarked) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    root_.openChat({}, false);
    script_.deleteMoment("m1");
    QCoro::waitFor(store_.reloadAfterHistoryCleared());
    root_.openChatMoment(QStringLiteral("m1"));
    // The read may end before the call returns (its reply came at once): the chat is back then.
    if (store_.isOpeningMoment()) {
        EXPECT_FALSE(root_.isChatPresented());
        EXPECT_FALSE(screen.shown().present) << "no moment stands in while the store reads";
    }
    ASSERT_TRUE(eventually([&] { return root_.isChatPresented(); }));
    EXPECT_EQ(chat_.goneMomentIDs(), QStringList{QStringLiteral("m1")});
    EXPECT_TRUE(root_.isLive()) << "the newest moment was shown as the cited one";

    // A moment that is there opens as before and leaves the chat closed.
    root_.openChatMoment(QStringLiteral("m2"));
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_EQ(screen.shown().id, QStringLiteral("m2"));
    EXPECT_FALSE(root_.isLive());
}

// A store whose newest window holds m2 and m3 and whose fill brings m1 a page of its own.
class RootViewOverAFillTest : public RootViewFixture {
protected:
    RootViewOverAFillTest() : RootViewFixture(true, {.newestWindow = 2, .olderPage = 1}) {}
};

// A slot whose anchor the fill has not brought yet: the playhead goes to the anchor when its page
// arrives, or, when the fill finds it gone, to the slot's start; never to a moment on the way.
TEST_F(RootViewOverAFillTest, ASummarySlotOlderThanTheNewestWindowOpensAtItsAnchorOnceTheFillBringsIt) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "the anchor deleted" : "the anchor there");
        // The newest window shown, and the fill on its way to m1.
        script_.holdOlderListings(true);
        std::optional<QCoro::Task<>> reloading;
        if (deleted) {
            script_.deleteMoment("m1");
            reloading.emplace(store_.reloadAfterHistoryCleared());
        } else {
            finishOnboarding();
            install();
        }
        ASSERT_TRUE(eventually([&] { return store_.momentCount() == 2 && store_.isFillingOlderMoments(); }));
        root_.openSummarySlot(slotOfTheFirstMoment());
        EXPECT_TRUE(store_.isOpeningMoment()) << "the slot's start stood in for its anchor";
        script_.holdOlderListings(false);
        if (reloading) QCoro::waitFor(std::move(*reloading));
        const auto shown = deleted ? "m2" : "m1";
        EXPECT_TRUE(eventually([&] {
            const auto selected = store_.selectedMoment();
            return !store_.isFillingOlderMoments() && selected && selected->id == shown;
        })) << (store_.selectedMoment() ? store_.selectedMoment()->id : "none");
        EXPECT_FALSE(root_.isLive());
    }
}

TEST_F(VantorelRootViewControllerTest, TheViewsCommandsReachWhatLiesAroundTheView) {
    root_.closeOverlay();
    root_.openSettings();
    root_.closeSettings();
    root_.openPermissionSettings(onboarding::RequiredPermission::Accessibility);
    root_.openHistoryWindow();
    EXPECT_EQ(around_, (std::vector<std::string>{"hide+focus", "show settings", "hide settings", "permission 2", "hide",
                                                 "history window"}));
}

}  // namespace
}  // namespace vantorel::app_overlay
