// The overlay's model of the recorded timeline: sessions, moments, the playhead, the load state,
// the shown day's summary and the scroll-back history of day summaries. Moments are held in
// their compact form (times, application, still and segment references, titles), without their
// text. Every reply that arrives after clearSensitiveState() is dropped.
// A load asks only for the newest window of moments, applies it at once and then fills in the
// older moments page by page in the background, so no reply grows with the vault; a page whose
// connection failed is asked for again a few times, and a fill that failed all the same is taken
// up again by the next refresh. A refresh while the fill runs splices the newly recorded moments
// in at once; the fill's pages go in front of them.
// GUI thread only: requests run through load scopes on the client-call pool, sorting and splicing
// on the background pool, the ones it is handed (or, built without them, pools of its own).
#pragma once

#include "vantorel/overlay/prepared_timeline.hpp"
#include "vantorel/recall_client/daemon_services.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/generation_counter.hpp"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorel::shell {
class LoadScope;
}  // namespace vantorel::shell

namespace vantorel::overlay {

// How many moments the store asks for at a time. The window must hold more than the 20 moments
// a refresh asks for again, since a refresh whose reply fills a window loads anew.
struct TimelinePaging {
    // The newest moments a load asks for first, and the most a refresh takes before it loads anew.
    std::int64_t newestWindow = 5'000;
    // The moments around one whose still could not be read that are read again (a packing pass
    // moves the stills of many neighbours at once).
    std::int64_t stillWindow = 240;
    // The older moments each request of a fill asks for: about 9 MB of reply, well inside the
    // client's 64 MiB reply line even for moments with long titles and addresses.
    std::int64_t olderPage = 20'000;
    // A page the connection lost (a daemon busy with other reads can outlast the client's
    // receive timeout) is asked for again this many times, after this wait, doubled each time.
    int fillRetries = 3;
    std::chrono::milliseconds fillRetryDelay{1'000};
};

class RecallStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 playheadMs READ playheadMs NOTIFY playheadChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY playheadChanged)
    Q_PROPERTY(int momentCount READ momentCount NOTIFY momentsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadStateChanged)
    Q_PROPERTY(QString message READ message NOTIFY loadStateChanged)

public:
    using Daemon = recall_client::RecallDaemonServing;

    explicit RecallStore(std::shared_ptr<Daemon> daemon, QObject* parent = nullptr);
    RecallStore(std::shared_ptr<Daemon> daemon, TimelinePaging paging, QObject* parent = nullptr);
    RecallStore(std::shared_ptr<Daemon> daemon, QThreadPool& background, shell::ClientCallPool& calls,
                QObject* parent = nullptr);

    const std::vector<recall_client::RecallSession>& sessions() const { return sessions_; }
    const TimelineMoments& moments() const { return *moments_; }
    // The same moments, for a view that keeps them: shared, never copied.
    std::shared_ptr<const TimelineMoments> sharedMoments() const { return moments_; }
    qint64 playheadMs() const { return playheadMs_; }
    int selectedIndex() const { return selectedIndex_; }
    int momentCount() const { return static_cast<int>(moments_->size()); }
    bool failed() const { return failure_.has_value(); }
    QString message() const { return failure_.value_or(QString()); }
    TimelineBounds timelineBounds() const { return bounds_; }
    std::uint64_t timelineRevision() const { return timelineRevision_; }
    // The moment shown at the playhead, as listed.
    std::optional<RecallMoment> selectedMoment() const;
    // Moments older than the loaded ones are still being asked for.
    bool isFillingOlderMoments() const { return fillingLoad_ && timelineLoad_.isCurrent(*fillingLoad_); }
    // The daemon deleted this moment, as far as the store can tell: the moment existed at
    // `seenAt` (a reply named it), the store has listed the timeline since, over a span that holds
    // the moment's time, and the listing did not hold it. False where the store cannot tell: a
    // moment older than the loaded ones while older ones are still to come, or one seen after the
    // last listing (it may have been recorded after it).
    bool hasDeleted(std::string_view momentID, std::int64_t capturedAtMs,
                    std::chrono::steady_clock::time_point seenAt) const;
    // A moment was opened that the store does not hold yet: until its listing arrives, the store
    // finds it gone, or another moment is selected, the playhead stands for no moment the screen
    // should show.
    bool isOpeningMoment() const { return opening_.has_value(); }
    // When the moment being opened was recorded, where whoever opened it knew.
    std::optional<std::int64_t> openingCapturedAtMs() const { return opening_ ? openingAtMs_ : std::nullopt; }

    const recall_client::DaySummary& daySummary() const { return daySummary_; }
    const std::vector<recall_client::DaySummary>& summaryHistory() const { return summaryHistory_; }
    bool summaryHistoryHasMore() const { return summaryHistoryHasMore_; }
    bool isLoadingSummaryHistory() const { return isLoadingSummaryHistory_; }

    QCoro::Task<> loadTimeline(bool preservingSelection);
    QCoro::Task<> refreshTimeline(bool preservingSelection);
    // `capturedAtMs`: when the moment was recorded, if the caller knows (a search hit does); the
    // screen tells it while the moment is read.
    QCoro::Task<> openMoment(QString id, std::optional<std::int64_t> capturedAtMs = std::nullopt);
    // The moment under the playhead: at once when the store holds it, else once it is read, and
    // awaited meanwhile.
    void showMoment(const QString& momentID, std::optional<std::int64_t> capturedAtMs = std::nullopt);
    // The still of this loaded moment could not be read (packing moved it into a segment since
    // the moment was loaded): its neighbourhood is read again, so the moments follow their stills.
    // True when a moment there changed. Costs what the window holds, however many are loaded. A
    // fill that applies meanwhile keeps the splice (it is made again over the fill's moments); a
    // refresh that applies meanwhile has the window read again, a few times at most; a load or
    // an opening since, which read the daemon later, ends it.
    QCoro::Task<bool> rereadAround(QString momentID);
    // After history was deleted: a full load, since a refresh would keep deleted moments that lie
    // before its tail, and keeps everything when nothing is left after it; the day summaries are
    // read again with it.
    QCoro::Task<> reloadAfterHistoryCleared();
    bool selectLoaded(const QString& momentID);
    Q_INVOKABLE void select(qint64 playheadMs);
    Q_INVOKABLE bool selectLatestMoment();
    void reportFailure(const QString& message);
    Q_INVOKABLE void clearSensitiveState();

    QCoro::Task<> loadDaySummary(qint64 dayMs, bool force);
    QCoro::Task<> loadOlderSummaryHistory();

Q_SIGNALS:
    void sessionsChanged();
    void momentsChanged();
    void playheadChanged();
    void loadStateChanged();
    // An opened moment the store did not hold is not in the whole listing of the timeline.
    void momentNotFound(const QString& momentID);
    // The shown day's summary, the summary history or its paging changed: one signal for all
    // three, as every view of them shows the history, or the day's summary while it is empty.
    void summariesChanged();

private:
    // The newest window and what follows its apply: the day summary, and the fill when the
    // window was full. `selecting` is a moment the window did not hold.
    QCoro::Task<> finishLoad(std::optional<std::string> selecting);
    // Asks for older moments until the first is loaded, applying them as they double what is
    // held and at once when `selecting` (or a moment handed to it meanwhile) arrives; does
    // nothing while another fill runs. A handed moment it never met is then opened afresh.
    QCoro::Task<> fillOlderMoments(std::optional<std::string> selecting);
    // Where a fill stands with the pages it applies: more to come, stopped by a failure (the next
    // refresh resumes it), or the first moment reached.
    enum class FillStep : std::uint8_t { continues, stopped, reachedFirst };
    // Puts the pages before the loaded moments, ending the fill in the same step unless it
    // continues, so nobody sees it ended before its last pages are shown; false when the store
    // moved on meanwhile.
    QCoro::Task<bool> applyOlderPages(std::vector<TimelineMoments> pagesNewestFirst,
                                      std::optional<std::string> selecting, std::uint64_t generation,
                                      std::uint64_t load, FillStep step);
    void endFill(FillStep step);
    // What a fill carries from one page to the next.
    struct OlderFill {
        // The moment the fill selects once its page arrives, and whether it was handed over
        // while the fill ran.
        std::optional<std::string> selecting;
        bool handed = false;
        // The pages read and not applied yet, newest first, and how many moments they hold.
        std::vector<TimelineMoments> pages;
        std::size_t held = 0;
        bool reachedFirst = false;
    };
    // A moment opened meanwhile and not held becomes the one the fill selects.
    void takeHandedMoment(OlderFill& fill);
    // Waits longer with each retry before a page that failed to connect is asked for again;
    // false when the fill is to end instead.
    QCoro::Task<bool> waitToRetry(const shell::LoadScope& scope, int retry, std::uint64_t load);
    // A page that could not be read stops the fill, whose held pages are applied; false when the
    // store moved on meanwhile.
    QCoro::Task<bool> stopFill(OlderFill& fill, const recall_client::ClientError& error, std::uint64_t generation,
                               std::uint64_t load);
    // Holds a page read, and applies the held pages once they hold as many moments as are loaded,
    // the first moment is reached or the moment to select arrived; false when the store moved on
    // meanwhile.
    QCoro::Task<bool> holdOlderPage(OlderFill& fill, TimelineMoments page, std::uint64_t generation,
                                    std::uint64_t load);
    // The fill is over: a moment it was to select and did not is shown, opened afresh or given up.
    QCoro::Task<> finishFillSelection(OlderFill fill);
    bool isCurrentLoad(std::uint64_t generation, std::uint64_t load) const;
    // What a new list changed: any moment (a load, a refresh, a clear), or only older moments
    // put before the loaded ones (a fill), which leaves a refresh's tail as it was.
    enum class TimelineChange : std::uint8_t { tail, olderMoments };
    void apply(PreparedTimeline prepared, std::optional<std::string> selecting, bool preservingSelection,
               TimelineChange change = TimelineChange::tail);
    // The moments and the playhead replaced together, so whoever momentsChanged notifies sees both.
    void replaceMoments(PreparedTimeline prepared, std::int64_t playheadMs,
                        TimelineChange change = TimelineChange::tail);
    void applyPlayhead(std::int64_t ms);
    // The playhead clamped into the moments, without telling anyone.
    void setPlayhead(std::int64_t ms);
    // The moment being opened, or none; playheadChanged tells the views either way.
    void setOpening(std::optional<std::string> momentID, std::optional<std::int64_t> capturedAtMs = std::nullopt);
    // The opening of this moment ended without it: the listing was whole and did not hold it.
    void openingNotFound(const std::string& momentID);
    void setFailure(std::optional<QString> failure);
    // A full load or opening that failed; a connection failure changes nothing.
    void failLoad(const recall_client::ClientError& error, bool emptyTimeline);
    void upsertSummaryHistory(recall_client::DaySummary summary);
    // The shown day's summary and the history empty, their paging reset.
    void forgetSummaries();
    void resetSummaryPaging(std::optional<std::int64_t> cursor);

    RecallStore(std::shared_ptr<Daemon> daemon, TimelinePaging paging, shell::HeldBackgroundPool background,
                shell::ClientCalls calls, QObject* parent);

    const shell::HeldBackgroundPool background_;
    const shell::ClientCalls calls_;
    std::shared_ptr<Daemon> daemon_;
    const TimelinePaging paging_;
    std::vector<recall_client::RecallSession> sessions_;
    // Replaced whole, never changed in place, so a refresh's merge and the views share it; the
    // moments are those of the timeline, which a merge starts from.
    std::shared_ptr<const PreparedTimeline> timeline_ = std::make_shared<const PreparedTimeline>();
    std::shared_ptr<const TimelineMoments> moments_{timeline_, &timeline_->moments};
    TimelineBounds bounds_;
    qint64 playheadMs_ = 0;
    int selectedIndex_ = 0;
    std::optional<QString> failure_;
    shell::GenerationCounter sensitiveGeneration_;
    std::uint64_t timelineRevision_ = 0;
    // Advanced with the revision, except by a fill, which only puts older moments in front.
    std::uint64_t tailRevision_ = 0;
    // Advanced by every full load, opening and clear: a fill belongs to the load that started it
    // and stops once another load began; only the current load's fill changes the fields below.
    shell::GenerationCounter timelineLoad_;
    // Advanced by every full load alone: one answered after a newer one began is dropped whole,
    // as the newer one read the daemon later (after a clearing, say).
    shell::GenerationCounter fullLoad_;
    // The loaded moments may not reach back to the first recorded one.
    bool hasUnloadedOlder_ = false;
    // When the newest listing behind the loaded moments was asked for (a load, an opening or a
    // refresh that applied); none while no listing stands behind them.
    std::optional<std::chrono::steady_clock::time_point> listedAt_;
    // The load whose fill runs, if any.
    std::optional<std::uint64_t> fillingLoad_;
    // A moment opened while the fill ran and not held: the fill selects it when its page arrives.
    std::optional<std::string> handedToFill_;
    // A moment opened and not held yet (see isOpeningMoment()).
    std::optional<std::string> opening_;
    std::optional<std::int64_t> openingAtMs_;

    recall_client::DaySummary daySummary_;
    std::vector<recall_client::DaySummary> summaryHistory_;
    bool summaryHistoryHasMore_ = false;
    bool isLoadingSummaryHistory_ = false;
    std::optional<QString> loadedDayKey_;
    std::optional<std::int64_t> summaryHistoryCursorMs_;
    shell::GenerationCounter summaryHistoryGeneration_;
};

}  // namespace vantorel::overlay
