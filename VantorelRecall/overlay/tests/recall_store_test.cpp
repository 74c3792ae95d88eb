// The recall store's windowed loading over a daemon that answers from a list of moments: the
// newest window first, then the older moments page by page, with small windows and pages so
// that a few dozen moments take several of each.
#include "vantorel/overlay/recall_store.hpp"

#include "vantorel/recall_testing/eventually.hpp"

#include <QtCore/QDateTime>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

namespace vantorel::overlay {
namespace {

using namespace recall_client;
using recall_testing::eventually;

constexpr TimelinePaging kPaging{.newestWindow = 25, .olderPage = 10, .fillRetryDelay = std::chrono::milliseconds(5)};

std::int64_t timeOf(int index) {
    return 1'000'000 + index * 10'000;
}

// Moments "m100" and up, ten seconds apart, in a shuffled order; the windowing of the requests is
// the client's default over the whole list. A listing may be held until the test lets it answer,
// or fail.
class ListDaemon : public RecallDaemonServing {
public:
    explicit ListDaemon(int count) {
        for (int i = count - 1; i >= 0; --i) add(i);
    }

    void add(int index) { addAt("m" + std::to_string(100 + index), timeOf(index)); }
    void addAt(std::string id, std::int64_t capturedAtMs) {
        std::lock_guard lock(mutex_);
        list_.push_back(RecallMoment{
            .id = std::move(id), .session_id = "s", .captured_at_ms = capturedAtMs, .ocr_text = "screen text"});
    }
    void remove(int index) {
        std::lock_guard lock(mutex_);
        std::erase_if(list_, [&](const RecallMoment& moment) { return moment.captured_at_ms == timeOf(index); });
    }
    // The n-th listing from now on (0 for the next) waits for `release`; several may wait. One
    // held `asRead` is read at once and answers on release with what was listed then.
    void holdListing(int n, std::shared_future<void> release, bool asRead = false) {
        std::lock_guard lock(mutex_);
        (asRead ? heldAnswers_ : held_)[listings_ + n] = std::move(release);
    }
    // The n-th listing from now on and the `times - 1` after it fail with `failure`.
    void failListing(int n, DaemonClientError failure, int times = 1) {
        std::lock_guard lock(mutex_);
        failAt_ = listings_ + n;
        failUntil_ = failAt_ + times;
        failure_ = std::move(failure);
    }
    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

    ClientResult<std::vector<RecallSession>> sessions() override { return std::vector{RecallSession{"s", 1'000'000}}; }
    ClientResult<std::vector<RecallMoment>> timeline() override { return listing(std::nullopt); }
    ClientResult<std::vector<RecallMoment>> timeline(std::int64_t sinceMs) override { return listing(sinceMs); }
    ClientResult<std::vector<RecallMoment>> moments(std::string) override { return {}; }
    ClientResult<std::vector<RecallMoment>> recallWindow(std::string, std::int64_t, std::int64_t) override {
        return {};
    }
    ClientResult<ArtifactPayload> artifact(std::string) override { return ArtifactPayload{}; }

private:
    ClientResult<std::vector<RecallMoment>> listing(std::optional<std::int64_t> sinceMs) {
        std::shared_future<void> release;
        std::shared_future<void> answer;
        {
            std::lock_guard lock(mutex_);
            const int n = listings_++;
            if (n >= failAt_ && n < failUntil_) return std::unexpected(failure_);
            if (const auto held = held_.find(n); held != held_.end()) release = held->second;
            if (const auto held = heldAnswers_.find(n); held != heldAnswers_.end()) answer = held->second;
        }
        if (release.valid()) release.wait();
        std::vector<RecallMoment> moments;
        {
            std::lock_guard lock(mutex_);
            for (const auto& moment : list_) {
                if (!sinceMs || moment.captured_at_ms >= *sinceMs) moments.push_back(moment);
            }
        }
        std::sort(moments.begin(), moments.end(),
                  [](const auto& a, const auto& b) { return a.captured_at_ms < b.captured_at_ms; });
        if (answer.valid()) answer.wait();
        return moments;
    }

    mutable std::mutex mutex_;
    std::vector<RecallMoment> list_;
    int listings_ = 0;
    std::map<int, std::shared_future<void>> held_;
    std::map<int, std::shared_future<void>> heldAnswers_;
    int failAt_ = -1;
    int failUntil_ = -1;
    DaemonClientError failure_ = DaemonClientError::missingData();
};

bool holdsAll(const RecallStore& store, int count) {
    if (store.momentCount() != count || store.isFillingOlderMoments()) return false;
    for (int i = 0; i < count; ++i) {
        const auto moment = store.moments().at(static_cast<std::size_t>(i));
        if (moment.captured_at_ms != timeOf(i) || moment.ocr_text) return false;
    }
    return true;
}

TEST(RecallStoreWindows, TheNewestWindowShowsFirstAndTheOlderMomentsFollowInAFewApplies) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    QSignalSpy applied(&store, &RecallStore::momentsChanged);
    std::promise<void> release;
    daemon->holdListing(1, release.get_future().share());  // the first page of older moments
    auto loading = store.loadTimeline(false);
    ASSERT_TRUE(eventually([&] { return store.momentCount() == 25; }));
    EXPECT_EQ(store.moments().capturedAtMs(0), timeOf(88));
    EXPECT_EQ(store.playheadMs(), timeOf(112));
    EXPECT_TRUE(store.isFillingOlderMoments());
    QCoro::waitFor(std::move(loading));  // the load is done while its fill waits

    store.select(timeOf(100));
    release.set_value();
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 113); })) << store.momentCount();
    EXPECT_EQ(store.playheadMs(), timeOf(100)) << "filling in the past leaves the playhead where the user put it";
    EXPECT_EQ(store.timelineBounds().startMs, timeOf(0));
    EXPECT_TRUE(store.selectLoaded(QStringLiteral("m100")));
    // The window and nine pages of ten, applied when what arrived doubles what was held: 25, 55,
    // then 113 with the last, short page; not once a page.
    EXPECT_EQ(daemon->listings(), 10);
    EXPECT_EQ(applied.count(), 3);
}

// A moment a reply named counts as deleted only where the store has listed the timeline since and
// holds it no more: never older than the loaded window while the fill has still to bring it, nor
// when it was named after the last listing.
TEST(RecallStoreWindows, AMomentIsDeletedOnlyWhereAListingSinceItWasNamedLeftItOut) {
    using Clock = std::chrono::steady_clock;
    auto daemon = std::make_shared<ListDaemon>(40);
    RecallStore store(daemon, kPaging);
    const auto beforeLoad = Clock::now();
    EXPECT_FALSE(store.hasDeleted("gone", timeOf(30) + 1, beforeLoad)) << "nothing listed yet";
    std::promise<void> release;
    daemon->holdListing(1, release.get_future().share());
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().capturedAtMs(0), timeOf(15));
    const auto afterLoad = Clock::now();
    struct Case {
        const char* why;
        const char* id;
        std::int64_t capturedAtMs;
        Clock::time_point namedAt;
        bool deleted;
    };
    const Case whileFilling[] = {
        {"held", "m130", timeOf(30), beforeLoad, false},
        {"within the window, not held", "gone", timeOf(30) + 1, beforeLoad, true},
        {"newer than the newest listed", "gone", timeOf(41), beforeLoad, true},
        {"named after the listing", "gone", timeOf(41), afterLoad, false},
        {"at the oldest loaded time", "gone", timeOf(15), beforeLoad, false},
        {"older than the window", "m100", timeOf(0), beforeLoad, false},
    };
    for (const auto& c : whileFilling) EXPECT_EQ(store.hasDeleted(c.id, c.capturedAtMs, c.namedAt), c.deleted) << c.why;

    release.set_value();
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 40); }));
    EXPECT_FALSE(store.hasDeleted("m100", timeOf(0), beforeLoad));
    EXPECT_TRUE(store.hasDeleted("gone", timeOf(0) - 1, beforeLoad)) << "older than the first recorded moment";

    // A load anew holds only its window at first: whoever its apply tells cannot judge what is older.
    std::vector<bool> oldestDeleted;
    QObject::connect(&store, &RecallStore::momentsChanged,
                     [&] { oldestDeleted.push_back(store.hasDeleted("m100", timeOf(0), beforeLoad)); });
    QCoro::waitFor(store.loadTimeline(true));
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 40); }));
    EXPECT_EQ(oldestDeleted, std::vector<bool>(oldestDeleted.size(), false));
    store.clearSensitiveState();
    EXPECT_FALSE(store.hasDeleted("gone", timeOf(30) + 1, beforeLoad)) << "a cleared store has listed nothing";
}

TEST(RecallStoreWindows, OpeningAMomentOutsideTheWindowSelectsItWhenItsPageArrives) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    QCoro::waitFor(store.openMoment(QStringLiteral("m103")));
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 113); }));
    EXPECT_EQ(store.playheadMs(), timeOf(3));
    ASSERT_TRUE(store.selectedMoment());
    EXPECT_EQ(store.selectedMoment()->id, "m103");
}

TEST(RecallStoreWindows, AMomentOpenedDuringAFillIsSelectedByThatFill) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    std::promise<void> release;
    daemon->holdListing(1, release.get_future().share());
    QCoro::waitFor(store.loadTimeline(false));
    QCoro::waitFor(store.openMoment(QStringLiteral("m103")));
    EXPECT_EQ(daemon->listings(), 2) << "no new window while the fill runs";
    release.set_value();
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 113); })) << store.momentCount();
    ASSERT_TRUE(store.selectedMoment());
    EXPECT_EQ(store.selectedMoment()->id, "m103");
    EXPECT_EQ(daemon->listings(), 10) << "the window and the one fill's pages";
}

TEST(RecallStoreWindows, AMomentHandedToAFillThatNeverMeetsItIsOpenedAfresh) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    std::promise<void> release;
    daemon->holdListing(1, release.get_future().share());
    QCoro::waitFor(store.loadTimeline(false));
    daemon->add(113);  // recorded after the load: newer than anything the fill will reach
    QCoro::waitFor(store.openMoment(QStringLiteral("m213")));
    release.set_value();
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 114); })) << store.momentCount();
    ASSERT_TRUE(store.selectedMoment());
    EXPECT_EQ(store.selectedMoment()->id, "m213");
}

// Handed over while the fill's last page is on its way: the fill ends without another turn of its
// loop, and the moment is still shown rather than awaited for ever.
TEST(RecallStoreWindows, AMomentHandedToAFillDuringItsLastPageIsShown) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    std::promise<void> release;
    daemon->holdListing(9, release.get_future().share());  // the last page, m100 to m107
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return daemon->listings() == 10; }));
    QCoro::waitFor(store.openMoment(QStringLiteral("m103")));
    EXPECT_TRUE(store.isOpeningMoment());
    release.set_value();
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 113) && !store.isOpeningMoment(); }))
        << "still opening: " << store.isOpeningMoment();
    ASSERT_TRUE(store.selectedMoment());
    EXPECT_EQ(store.selectedMoment()->id, "m103");
    EXPECT_EQ(daemon->listings(), 10) << "the moment the fill brought was listed again";
}

TEST(RecallStoreWindows, AFailedFillKeepsWhatArrivedAndTheNextRefreshTakesItUp) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    daemon->failListing(4, DaemonClientError::rejected("the vault is busy"));
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return !store.isFillingOlderMoments(); }));
    EXPECT_TRUE(store.failed());
    EXPECT_EQ(store.message(), QStringLiteral("the vault is busy"));
    EXPECT_EQ(store.momentCount(), 55) << "the window and the three pages before the failure";

    QCoro::waitFor(store.refreshTimeline(false));
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 113); })) << store.momentCount();
    EXPECT_FALSE(store.failed());
    EXPECT_EQ(store.playheadMs(), timeOf(112));
}

TEST(RecallStoreWindows, APageWhoseConnectionFailedIsAskedForAgainAFewTimes) {
    const struct {
        int failures;
        int held;  // without a refresh
    } cases[] = {
        {3, 113},  // the page's third retry answers: the fill goes on to the first moment
        {4, 55},   // the bound reached: the fill stops with what arrived, and says nothing
    };
    for (const auto& c : cases) {
        auto daemon = std::make_shared<ListDaemon>(113);
        RecallStore store(daemon, kPaging);
        daemon->failListing(4, DaemonClientError::connection("receive timed out"), c.failures);
        QCoro::waitFor(store.loadTimeline(false));
        ASSERT_TRUE(eventually([&] { return !store.isFillingOlderMoments(); })) << c.failures;
        EXPECT_EQ(store.momentCount(), c.held) << c.failures;
        EXPECT_FALSE(store.failed()) << c.failures;
    }
}

TEST(RecallStoreWindows, ClearingDuringAFillDropsItsPages) {
    auto daemon = std::make_shared<ListDaemon>(113);
    RecallStore store(daemon, kPaging);
    std::promise<void> release;
    daemon->holdListing(2, release.get_future().share());
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return daemon->listings() == 3; }));
    store.clearSensitiveState();
    release.set_value();
    ASSERT_TRUE(eventually([&] { return !store.isFillingOlderMoments(); }));
    EXPECT_TRUE(
        recall_testing::holdsThroughout([&] { return daemon->listings() == 3; }, std::chrono::milliseconds(100)))
        << "the fill goes on past the clear";
    EXPECT_EQ(store.momentCount(), 0);
}

// A load whose listing was read before a clearing answers after the reload that follows it: the
// moments the clearing took stay gone.
TEST(RecallStoreWindows, ALoadAnsweredAfterANewerOneLeavesTheNewerOnesMoments) {
    auto daemon = std::make_shared<ListDaemon>(20);
    RecallStore store(daemon, kPaging);
    std::promise<void> release;
    daemon->holdListing(0, release.get_future().share(), true);
    auto first = store.loadTimeline(false);
    ASSERT_TRUE(eventually([&] { return daemon->listings() == 1; }));
    daemon->remove(19);
    QCoro::waitFor(store.reloadAfterHistoryCleared());
    ASSERT_TRUE(holdsAll(store, 19));
    release.set_value();
    QCoro::waitFor(std::move(first));
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return holdsAll(store, 19); }, std::chrono::milliseconds(50)))
        << store.momentCount() << " moments: the older load put back a deleted one";
}

TEST(RecallStoreWindows, MomentsRecordedDuringAFillAreSplicedInByTheRefreshAndKeptByTheFill) {
    // The refresh's reply arrives after the fill put every older moment in front, or the refresh
    // splices the new moments in while the fill still waits for a page.
    for (const bool refreshAnswersLast : {true, false}) {
        auto daemon = std::make_shared<ListDaemon>(113);
        RecallStore store(daemon, kPaging);
        std::promise<void> fillPage;
        std::promise<void> refreshReply;
        daemon->holdListing(1, fillPage.get_future().share());
        QCoro::waitFor(store.loadTimeline(false));
        ASSERT_TRUE(eventually([&] { return daemon->listings() == 2; }));
        daemon->add(113);
        daemon->add(114);
        daemon->holdListing(0, refreshReply.get_future().share());
        auto refreshing = store.refreshTimeline(false);
        ASSERT_TRUE(eventually([&] { return daemon->listings() == 3; }));
        if (refreshAnswersLast) {
            fillPage.set_value();
            ASSERT_TRUE(eventually([&] { return holdsAll(store, 113); })) << store.momentCount();
            refreshReply.set_value();
            QCoro::waitFor(std::move(refreshing));
        } else {
            refreshReply.set_value();
            QCoro::waitFor(std::move(refreshing));
            EXPECT_EQ(store.momentCount(), 27) << "the window and the two new moments, before the fill's pages";
            fillPage.set_value();
        }
        ASSERT_TRUE(eventually([&] { return holdsAll(store, 115); })) << refreshAnswersLast << store.momentCount();
        EXPECT_EQ(store.playheadMs(), timeOf(114)) << refreshAnswersLast;
    }
}

// A moment's neighbourhood read again while the fill puts the older moments in front: the window
// is spliced in over what the fill applied instead of being dropped.
TEST(RecallStoreWindows, AWindowReadAgainIsSplicedInWhenAFillAppliesMeanwhile) {
    auto daemon = std::make_shared<ListDaemon>(113);
    TimelinePaging paging = kPaging;
    paging.stillWindow = 10;
    RecallStore store(daemon, paging);
    std::promise<void> fillPage;
    std::promise<void> rereadReply;
    daemon->holdListing(1, fillPage.get_future().share());
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return daemon->listings() == 2; }));
    daemon->remove(110);  // m210, in the window around m205
    daemon->holdListing(0, rereadReply.get_future().share(), true);
    auto rereading = store.rereadAround("m205");
    ASSERT_TRUE(eventually([&] { return daemon->listings() == 3; }));
    fillPage.set_value();
    ASSERT_TRUE(eventually([&] { return store.momentCount() == 113 && !store.isFillingOlderMoments(); }));
    rereadReply.set_value();
    EXPECT_TRUE(QCoro::waitFor(std::move(rereading)));
    EXPECT_EQ(store.momentCount(), 112);
    EXPECT_FALSE(store.moments().find("m210"));
    EXPECT_EQ(store.moments().find("m211"), 110u);
    EXPECT_EQ(store.moments().find("m100"), 0u);
}

TEST(RecallStoreWindows, ARefreshThatFillsAWindowLoadsTheTimelineAnew) {
    auto daemon = std::make_shared<ListDaemon>(30);
    RecallStore store(daemon, kPaging);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 30); }));
    for (int i = 30; i < 36; ++i) daemon->add(i);
    const int before = daemon->listings();
    QCoro::waitFor(store.refreshTimeline(false));
    ASSERT_TRUE(eventually([&] { return holdsAll(store, 36); })) << store.momentCount();
    EXPECT_EQ(store.playheadMs(), timeOf(35));
    // The refresh (20 again and 6 new fill its window of 25), the new window and its two pages.
    EXPECT_EQ(daemon->listings() - before, 4);
}

// The clock set back an hour while recording: what is recorded from then on lies before the
// moments held, and the refresh still brings it.
TEST(RecallStoreWindows, ARefreshAfterTheClockWasSetBackBringsTheMomentsRecordedSince) {
    const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    auto daemon = std::make_shared<ListDaemon>(0);
    for (int i = 0; i < 30; ++i) daemon->addAt("a" + std::to_string(100 + i), nowMs + 3'600'000 + i * 10'000);
    RecallStore store(daemon, kPaging);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(eventually([&] { return store.momentCount() == 30 && !store.isFillingOlderMoments(); }));
    for (int i = 0; i < 3; ++i) daemon->addAt("b" + std::to_string(100 + i), nowMs - 30'000 + i * 10'000);
    QCoro::waitFor(store.refreshTimeline(false));
    ASSERT_TRUE(eventually([&] { return store.momentCount() == 33; })) << store.momentCount();
    for (int i = 0; i < 3; ++i) {
        const auto moment = store.moments().at(static_cast<std::size_t>(i));
        EXPECT_EQ(moment.id, "b" + std::to_string(100 + i));
        EXPECT_EQ(moment.captured_at_ms, nowMs - 30'000 + i * 10'000);
    }
}

}  // namespace
}  // namespace vantorel::overlay
