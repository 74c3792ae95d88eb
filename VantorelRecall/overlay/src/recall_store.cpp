#include "vantorel/overlay/recall_store.hpp"

#include "vantorel/common/clock.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/shell/load_scope.hpp"

#include <malloc.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

namespace vantorel::overlay {
namespace {

using recall_client::ClientError;
using recall_client::DaemonClientError;
using recall_client::TimelineWindow;

constexpr std::int64_t summaryPageDays = 7;
// How many times a window around a moment is read while refreshes keep applying over it.
constexpr int rereadAttempts = 3;

// The timeline reads on the client-call pool: the newest window, and the window before a key.
constexpr auto newestWindow = [](const auto& daemon, std::int64_t limit) {
    return daemon->timelineWithoutText(TimelineWindow{.limit = limit});
};
constexpr auto windowBefore = [](const auto& daemon, const auto& before, std::int64_t limit) {
    return daemon->timelineWithoutText(TimelineWindow{before, limit});
};

bool isConnectionFailure(const ClientError& error) {
    const auto* daemon = error.daemon();
    return daemon && daemon->kind() == DaemonClientError::Kind::connection;
}

QString localDayKey(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).date().toString(Qt::ISODate);
}

void sortNewestDayFirst(std::vector<recall_client::DaySummary>& days) {
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return a.day_start_ms > b.day_start_ms; });
}

// Every callable or value handed to a co_awaited call is a named local here, moved in: this
// compiler destroys temporaries inside a co_await expression twice.
// Sorting and splicing on the background pool. The result travels behind a shared_ptr, as in
// a load scope's call: awaiting a QFuture moves its stored result out.
template <class Work>
auto offMainThread(QThreadPool& pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    auto job = [work = std::move(work)]() mutable { return std::make_shared<Result>(work()); };
    auto result = co_await QtConcurrent::run(&pool, std::move(job));
    co_return std::move(*result);
}

// A fill decodes its pages and replaces the list several times on pool threads, whose allocator
// arenas keep the freed pages: once it is over they go back to the system, so the program holds
// what the timeline needs rather than its peak. Once the event loop is back, after the list the
// last apply replaced is gone, and off the GUI thread, as trimming walks every arena.
void returnFreedMemory(QObject* context, QThreadPool& pool) {
    QTimer::singleShot(0, context, [&pool] { pool.start([] { ::malloc_trim(0); }); });
}

}  // namespace

RecallStore::RecallStore(std::shared_ptr<Daemon> daemon, QObject* parent)
    : RecallStore(std::move(daemon), TimelinePaging{}, parent) {}

RecallStore::RecallStore(std::shared_ptr<Daemon> daemon, TimelinePaging paging, QObject* parent)
    : RecallStore(std::move(daemon), paging, shell::HeldBackgroundPool(), shell::ClientCalls(), parent) {}

RecallStore::RecallStore(std::shared_ptr<Daemon> daemon, QThreadPool& background, shell::ClientCallPool& calls,
                         QObject* parent)
    : RecallStore(std::move(daemon), TimelinePaging{}, background, calls, parent) {}

RecallStore::RecallStore(std::shared_ptr<Daemon> daemon, TimelinePaging paging, shell::HeldBackgroundPool background,
                         shell::ClientCalls calls, QObject* parent)
    : QObject(parent),
      background_(std::move(background)),
      calls_(std::move(calls)),
      daemon_(std::move(daemon)),
      paging_(paging) {}

QCoro::Task<> RecallStore::loadTimeline(bool preservingSelection) {
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    const auto load = timelineLoad_.advance();
    const auto full = fullLoad_.advance();
    handedToFill_.reset();
    // A load leaves any opening behind: the playhead goes where the load puts it.
    setOpening(std::nullopt);
    const auto askedAt = common::steady_now();
    auto listed = co_await scope.call([](const auto& daemon) { return daemon->sessions(); }, daemon_);
    if (!listed || !fullLoad_.isCurrent(full)) co_return;
    auto& sessions = *listed;
    if (!sessions) {
        failLoad(sessions.error(), true);
        co_return;
    }
    auto newest = co_await scope.call(newestWindow, daemon_, paging_.newestWindow);
    if (!newest || !fullLoad_.isCurrent(full)) co_return;
    auto& timeline = *newest;
    if (!timeline) {
        failLoad(timeline.error(), true);
        co_return;
    }
    const bool windowWasFull = static_cast<std::int64_t>(timeline->size()) >= paging_.newestWindow;
    auto preparing = offMainThread(
        *background_, [moments = std::move(*timeline)]() mutable { return prepareTimeline(std::move(moments)); });
    auto prepared = co_await scope.wait(std::move(preparing));
    if (!prepared || !fullLoad_.isCurrent(full)) co_return;
    std::stable_sort(sessions->begin(), sessions->end(),
                     [](const auto& a, const auto& b) { return a.started_at_ms < b.started_at_ms; });
    sessions_ = std::move(*sessions);
    Q_EMIT sessionsChanged();
    // Before the apply, so whoever it notifies knows the moments may not reach back to the first.
    if (timelineLoad_.isCurrent(load)) hasUnloadedOlder_ = windowWasFull;
    listedAt_ = askedAt;
    apply(std::move(*prepared), std::nullopt, preservingSelection);
    std::optional<std::string> nothingToSelect;
    co_await finishLoad(std::move(nothingToSelect));
}

QCoro::Task<> RecallStore::refreshTimeline(bool preservingSelection) {
    if (moments_->empty()) {
        co_await loadTimeline(preservingSelection);
        co_return;
    }
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    const auto sinceMs = refreshSinceMs(*moments_, common::now_ms());
    const auto tail = tailRevision_;
    const auto askedAt = common::steady_now();
    auto since = co_await scope.call([](const auto& daemon, std::int64_t from,
                                        std::int64_t limit) { return daemon->timelineWithoutText(from, limit); },
                                     daemon_, sinceMs, paging_.newestWindow);
    if (!since || tailRevision_ != tail) co_return;
    auto& reply = *since;
    if (!reply) {
        if (!isConnectionFailure(reply.error())) setFailure(QString::fromStdString(reply.error().description()));
        co_return;
    }
    // A failed fill is taken up again here; it runs on its own, so the refresh does not wait for it.
    [[maybe_unused]] auto resumed = fillOlderMoments(std::nullopt);
    if (reply->empty()) co_return;
    // More has been recorded since the tail than a window holds: the gap is loaded afresh.
    if (static_cast<std::int64_t>(reply->size()) >= paging_.newestWindow) {
        co_await loadTimeline(preservingSelection);
        co_return;
    }
    // A fill may put older moments in front meanwhile, leaving the tail as it was: the reply is
    // merged again over what the fill applied, so the new moments never wait for the fill.
    auto updated = std::move(*reply);
    for (;;) {
        const auto revision = timelineRevision_;
        auto merging = offMainThread(*background_, [current = timeline_, sinceMs, updated]() mutable {
            return mergeTimeline(*current, sinceMs, std::move(updated));
        });
        auto mergedIn = co_await scope.wait(std::move(merging));
        if (!mergedIn || tailRevision_ != tail) co_return;
        if (timelineRevision_ != revision) continue;
        auto& merged = *mergedIn;
        if (!merged) co_return;
        listedAt_ = askedAt;
        apply(std::move(*merged), std::nullopt, preservingSelection);
        break;
    }
    co_await loadDaySummary(playheadMs_, true);
}

QCoro::Task<bool> RecallStore::rereadAround(QString momentID) {
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    const auto load = timelineLoad_.current();
    const auto limit = paging_.stillWindow;
    for (int attempt = 0; attempt < rereadAttempts; ++attempt) {
        const auto found = moments_->find(momentID.toStdString());
        if (!found) co_return false;
        const auto end = std::min(*found + static_cast<std::size_t>(limit / 2) + 1, moments_->size());
        std::optional<recall_client::RecallTimelineKey> before;
        if (end < moments_->size()) before = moments_->key(end);
        const auto tail = tailRevision_;
        auto around = co_await scope.call(windowBefore, daemon_, before, limit);
        if (!around || !*around) co_return false;
        // A load or an opening since read the daemon later, over the whole span.
        if (!timelineLoad_.isCurrent(load)) co_return false;
        // A refresh applied meanwhile may hold a later listing of part of the span: read it again.
        if (tailRevision_ != tail) continue;
        const TimelineMoments window = std::move(**around);
        // A fill may put older moments in front meanwhile, leaving the span as it was: the window
        // is spliced again over what the fill applied.
        for (;;) {
            const auto revision = timelineRevision_;
            auto splicing = offMainThread(*background_, [current = timeline_, window, before, limit]() mutable {
                return spliceWindow(*current, std::move(window), before, static_cast<std::size_t>(limit));
            });
            auto splicedIn = co_await scope.wait(std::move(splicing));
            if (!splicedIn || !timelineLoad_.isCurrent(load)) co_return false;
            if (tailRevision_ != tail) break;
            if (timelineRevision_ != revision) continue;
            auto& spliced = *splicedIn;
            if (!spliced) co_return false;
            apply(std::move(*spliced), std::nullopt, true);
            co_return true;
        }
    }
    co_return false;
}

void RecallStore::showMoment(const QString& momentID, std::optional<std::int64_t> capturedAtMs) {
    if (selectLoaded(momentID)) return;
    [[maybe_unused]] auto opening = openMoment(momentID, capturedAtMs);
}

QCoro::Task<> RecallStore::openMoment(QString id, std::optional<std::int64_t> capturedAtMs) {
    // A moment the store holds is shown at once; any other is shown once it arrives, and until
    // then no other moment stands in for it.
    const bool held = selectLoaded(id);
    // The running fill is on its way through the older moments: it selects this one when its
    // page arrives, instead of starting again from the newest window.
    if (isFillingOlderMoments()) {
        if (held) {
            co_await loadDaySummary(playheadMs_, true);
        } else {
            handedToFill_ = id.toStdString();
            setOpening(id.toStdString(), capturedAtMs);
        }
        co_return;
    }
    if (!held) setOpening(id.toStdString(), capturedAtMs);
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    const auto load = timelineLoad_.advance();
    handedToFill_.reset();
    const auto askedAt = common::steady_now();
    auto newest = co_await scope.call(newestWindow, daemon_, paging_.newestWindow);
    if (!newest) co_return;
    auto& timeline = *newest;
    if (!timeline) {
        // The screen goes back to the playhead's moment, under the failure when there is one.
        if (opening_ == id.toStdString()) setOpening(std::nullopt);
        failLoad(timeline.error(), false);
        co_return;
    }
    const bool windowWasFull = static_cast<std::int64_t>(timeline->size()) >= paging_.newestWindow;
    auto preparing = offMainThread(
        *background_, [moments = std::move(*timeline)]() mutable { return prepareTimeline(std::move(moments)); });
    auto preparedIn = co_await scope.wait(std::move(preparing));
    if (!preparedIn) co_return;
    auto& prepared = *preparedIn;
    auto selecting = id.toStdString();
    const bool inWindow = prepared.moments.find(selecting).has_value();
    if (timelineLoad_.isCurrent(load)) hasUnloadedOlder_ = windowWasFull;
    listedAt_ = askedAt;
    // The window moves the playhead to the moment only while the user still waits for it there, as
    // the fill does: one they moved away from meanwhile keeps the playhead where they put it.
    const auto shown = resolveMoment(playheadMs_, *moments_);
    const bool stillShown = !opening_ && shown && moments_->id(*shown) == selecting;
    // A held moment the window leaves out is awaited from the fill as any other is: the window's
    // newest moment does not stand in for it.
    if (!inWindow && stillShown) {
        opening_ = selecting;
        openingAtMs_ = moments_->capturedAtMs(*shown);
    }
    const bool awaited = stillShown || opening_ == selecting;
    std::optional<std::string> selectingNow;
    if (awaited) selectingNow = selecting;
    apply(std::move(prepared), std::move(selectingNow), !awaited);
    std::optional<std::string> selectingLater;
    if (awaited && !inWindow && hasUnloadedOlder_) {
        selectingLater = std::move(selecting);
    } else if (awaited && !inWindow) {
        openingNotFound(selecting);
    }
    co_await finishLoad(std::move(selectingLater));
}

QCoro::Task<> RecallStore::finishLoad(std::optional<std::string> selecting) {
    // The fill runs on its own: the load is done once the newest window and its day are shown.
    [[maybe_unused]] auto filling = fillOlderMoments(std::move(selecting));
    co_await loadDaySummary(playheadMs_, true);
}

bool RecallStore::isCurrentLoad(std::uint64_t generation, std::uint64_t load) const {
    return sensitiveGeneration_.isCurrent(generation) && timelineLoad_.isCurrent(load);
}

QCoro::Task<> RecallStore::fillOlderMoments(std::optional<std::string> selecting) {
    if (!hasUnloadedOlder_ || isFillingOlderMoments() || moments_->empty()) co_return;
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    const auto generation = sensitiveGeneration_.current();
    const auto load = timelineLoad_.current();
    fillingLoad_ = load;
    OlderFill fill{.selecting = std::move(selecting)};
    auto before = moments_->key(0);
    int retries = 0;
    while (!fill.reachedFirst) {
        takeHandedMoment(fill);
        auto older = co_await scope.call(windowBefore, daemon_, before, paging_.olderPage);
        if (!older || !timelineLoad_.isCurrent(load)) co_return;
        auto& reply = *older;
        if (!reply && isConnectionFailure(reply.error()) && retries < paging_.fillRetries) {
            const bool retrying = co_await waitToRetry(scope, retries++, load);
            if (!retrying) co_return;
            continue;
        }
        retries = 0;
        if (!reply) {
            const bool stopped = co_await stopFill(fill, reply.error(), generation, load);
            if (!stopped) co_return;
            break;
        }
        const bool lastPage = static_cast<std::int64_t>(reply->size()) < paging_.olderPage;
        auto preparing = offMainThread(*background_, [page = std::move(*reply), before]() mutable {
            return preparedOlderPage(std::move(page), before);
        });
        auto preparedIn = co_await scope.wait(std::move(preparing));
        if (!preparedIn || !timelineLoad_.isCurrent(load)) co_return;
        auto& page = *preparedIn;
        fill.reachedFirst = lastPage || page.empty();
        if (!page.empty()) before = page.key(0);
        const bool held = co_await holdOlderPage(fill, std::move(page), generation, load);
        if (!held) co_return;
    }
    // One handed over while the last page was on its way, which no turn of the loop took up.
    takeHandedMoment(fill);
    co_await finishFillSelection(std::move(fill));
}

void RecallStore::takeHandedMoment(OlderFill& fill) {
    if (!handedToFill_) return;
    fill.selecting = std::exchange(handedToFill_, std::nullopt);
    fill.handed = true;
}

QCoro::Task<bool> RecallStore::waitToRetry(const shell::LoadScope& scope, int retry, std::uint64_t load) {
    const auto wait = paging_.fillRetryDelay * (1 << retry);
    if (!co_await scope.wait(QCoro::sleepFor(wait))) co_return false;
    co_return timelineLoad_.isCurrent(load);
}

QCoro::Task<bool> RecallStore::stopFill(OlderFill& fill, const ClientError& error, std::uint64_t generation,
                                        std::uint64_t load) {
    if (!isConnectionFailure(error)) setFailure(QString::fromStdString(error.description()));
    // What arrived is kept; the rest waits for the next refresh.
    if (fill.pages.empty()) {
        endFill(FillStep::stopped);
        co_return true;
    }
    std::optional<std::string> nothingToSelect;
    const bool applied = co_await applyOlderPages(std::move(fill.pages), std::move(nothingToSelect), generation, load,
                                                  FillStep::stopped);
    co_return applied;
}

QCoro::Task<bool> RecallStore::holdOlderPage(OlderFill& fill, TimelineMoments page, std::uint64_t generation,
                                             std::uint64_t load) {
    const bool arrived = fill.selecting && page.find(*fill.selecting).has_value();
    if (!page.empty()) {
        fill.held += page.size();
        fill.pages.push_back(std::move(page));
    }
    if (fill.pages.empty()) {
        endFill(FillStep::reachedFirst);
        co_return true;
    }
    // Applying each time what arrived doubles what is held keeps the copying linear.
    if (!fill.reachedFirst && !arrived && fill.held < moments_->size()) co_return true;
    std::optional<std::string> selectingNow;
    // Unless the user moved on meanwhile: the playhead stays where they put it.
    if (arrived && opening_ == fill.selecting) selectingNow = fill.selecting;
    const auto step = fill.reachedFirst ? FillStep::reachedFirst : FillStep::continues;
    const bool applied =
        co_await applyOlderPages(std::move(fill.pages), std::move(selectingNow), generation, load, step);
    if (!applied) co_return false;
    fill.pages.clear();
    fill.held = 0;
    if (arrived) fill.selecting.reset();
    co_return true;
}

QCoro::Task<> RecallStore::finishFillSelection(OlderFill fill) {
    if (!fill.selecting || opening_ != fill.selecting) co_return;
    // A moment handed over that no page selected: shown when its page came before it was handed
    // over, else opened afresh (recorded after the load, or the fill stopped).
    if (fill.handed) {
        const auto id = QString::fromStdString(*fill.selecting);
        if (selectLoaded(id)) {
            co_await loadDaySummary(playheadMs_, true);
        } else {
            co_await openMoment(id, openingAtMs_);
        }
    } else if (fill.reachedFirst) {
        openingNotFound(*fill.selecting);
    } else {
        setOpening(std::nullopt);
    }
}

QCoro::Task<bool> RecallStore::applyOlderPages(std::vector<TimelineMoments> pagesNewestFirst,
                                               std::optional<std::string> selecting, std::uint64_t generation,
                                               std::uint64_t load, FillStep step) {
    // Whether the store outlived the apply is the answer; a clearing meanwhile is not asked.
    const shell::LoadScope alive(*calls_, this);
    auto pages = std::move(pagesNewestFirst);
    // A refresh may splice the tail while the pages are put in front: the merge is made again
    // over what it applied, from the older part of the merge that came too late.
    for (;;) {
        const auto revision = timelineRevision_;
        const auto current = timeline_;
        auto merging = offMainThread(*background_, [pages = std::move(pages), current]() mutable {
            return prependTimeline(std::move(pages), *current);
        });
        auto mergedIn = co_await alive.wait(std::move(merging));
        if (!mergedIn || !isCurrentLoad(generation, load)) co_return false;
        auto& merged = *mergedIn;
        if (timelineRevision_ != revision) {
            TimelineMoments older;
            older.append(merged.moments, 0, merged.moments.size() - current->moments.size());
            pages.clear();
            pages.push_back(std::move(older));
            continue;
        }
        // Ended first, so whoever the apply notifies sees the timeline whole.
        endFill(step);
        apply(std::move(merged), selecting, true, TimelineChange::olderMoments);
        break;
    }
    if (selecting) co_await loadDaySummary(playheadMs_, true);
    co_return alive.isCurrent();
}

void RecallStore::endFill(FillStep step) {
    if (step == FillStep::continues) return;
    fillingLoad_.reset();
    if (step == FillStep::reachedFirst) {
        hasUnloadedOlder_ = false;
        returnFreedMemory(this, *background_);
    }
}

void RecallStore::failLoad(const ClientError& error, bool emptyTimeline) {
    if (isConnectionFailure(error)) return;
    if (emptyTimeline) {
        listedAt_.reset();
        replaceMoments(PreparedTimeline{}, 0);
        daySummary_ = recall_client::DaySummary{};
        loadedDayKey_.reset();
        Q_EMIT summariesChanged();
    }
    setFailure(QString::fromStdString(error.description()));
}

bool RecallStore::hasDeleted(std::string_view momentID, std::int64_t capturedAtMs,
                             std::chrono::steady_clock::time_point seenAt) const {
    if (!listedAt_ || *listedAt_ < seenAt || moments_->find(momentID)) return false;
    // A moment at the oldest loaded time may sort before it, on a page still to come.
    const bool olderThanLoaded = moments_->empty() || capturedAtMs <= moments_->capturedAtMs(0);
    return !(hasUnloadedOlder_ && olderThanLoaded);
}

std::optional<RecallMoment> RecallStore::selectedMoment() const {
    if (opening_) return std::nullopt;
    const auto index = resolveMoment(playheadMs_, *moments_);
    if (!index) return std::nullopt;
    return moments_->at(*index);
}

void RecallStore::replaceMoments(PreparedTimeline prepared, std::int64_t playheadMs, TimelineChange change) {
    timeline_ = std::make_shared<const PreparedTimeline>(std::move(prepared));
    moments_ = std::shared_ptr<const TimelineMoments>(timeline_, &timeline_->moments);
    bounds_ = timeline_->bounds;
    ++timelineRevision_;
    if (change == TimelineChange::tail) ++tailRevision_;
    setPlayhead(playheadMs);
    // Whoever follows the moments may move the playhead in turn: what it chose stands.
    Q_EMIT momentsChanged();
    Q_EMIT playheadChanged();
}

void RecallStore::apply(PreparedTimeline prepared, std::optional<std::string> selecting, bool preservingSelection,
                        TimelineChange change) {
    std::optional<std::string> shownBefore;
    if (preservingSelection) {
        if (const auto index = resolveMoment(playheadMs_, *moments_)) shownBefore = std::string(moments_->id(*index));
    }
    // The opened moment arrived: the playhead that moves to it ends the opening.
    if (opening_ && opening_ == selecting && prepared.moments.find(*selecting)) opening_.reset();
    const PlayheadTargetInput input{std::move(selecting), preservingSelection, playheadMs_, std::move(shownBefore)};
    const auto target = playheadTarget(prepared, input);
    replaceMoments(std::move(prepared), target, change);
    setFailure(std::nullopt);
}

void RecallStore::setOpening(std::optional<std::string> momentID, std::optional<std::int64_t> capturedAtMs) {
    if (!momentID) capturedAtMs.reset();
    if (opening_ == momentID && openingAtMs_ == capturedAtMs) return;
    opening_ = std::move(momentID);
    openingAtMs_ = capturedAtMs;
    Q_EMIT playheadChanged();
}

void RecallStore::openingNotFound(const std::string& momentID) {
    if (opening_ != momentID) return;
    setOpening(std::nullopt);
    Q_EMIT momentNotFound(QString::fromStdString(momentID));
}

void RecallStore::applyPlayhead(std::int64_t ms) {
    setPlayhead(ms);
    Q_EMIT playheadChanged();
}

void RecallStore::setPlayhead(std::int64_t ms) {
    playheadMs_ = clampPlayhead(ms, *moments_, bounds_);
    selectedIndex_ = static_cast<int>(resolveIndex(playheadMs_, *moments_).value_or(0));
}

void RecallStore::setFailure(std::optional<QString> failure) {
    failure_ = std::move(failure);
    Q_EMIT loadStateChanged();
}

bool RecallStore::selectLoaded(const QString& momentID) {
    const auto found = moments_->find(momentID.toStdString());
    if (!found) return false;
    setOpening(std::nullopt);
    applyPlayhead(moments_->capturedAtMs(*found));
    return true;
}

void RecallStore::select(qint64 playheadMs) {
    setOpening(std::nullopt);
    applyPlayhead(playheadMs);
}

bool RecallStore::selectLatestMoment() {
    setOpening(std::nullopt);
    if (moments_->empty()) return false;
    applyPlayhead(moments_->capturedAtMs(moments_->size() - 1));
    return true;
}

void RecallStore::reportFailure(const QString& message) {
    setFailure(message);
}

void RecallStore::clearSensitiveState() {
    sensitiveGeneration_.advance();
    timelineLoad_.advance();
    handedToFill_.reset();
    opening_.reset();
    hasUnloadedOlder_ = false;
    listedAt_.reset();
    sessions_.clear();
    Q_EMIT sessionsChanged();
    replaceMoments(PreparedTimeline{}, 0);
    forgetSummaries();
    setFailure(std::nullopt);
}

QCoro::Task<> RecallStore::reloadAfterHistoryCleared() {
    // The summaries of the deleted range went with it: the load reads the history again.
    forgetSummaries();
    co_await loadTimeline(true);
}

void RecallStore::forgetSummaries() {
    daySummary_ = recall_client::DaySummary{};
    summaryHistory_.clear();
    resetSummaryPaging(std::nullopt);
    loadedDayKey_.reset();
    Q_EMIT summariesChanged();
}

void RecallStore::resetSummaryPaging(std::optional<std::int64_t> cursor) {
    summaryHistoryGeneration_.advance();
    summaryHistoryCursorMs_ = cursor;
    summaryHistoryHasMore_ = cursor.has_value();
    isLoadingSummaryHistory_ = false;
}

void RecallStore::upsertSummaryHistory(recall_client::DaySummary summary) {
    const auto same = std::find_if(summaryHistory_.begin(), summaryHistory_.end(),
                                   [&](const auto& day) { return day.day_start_ms == summary.day_start_ms; });
    if (same != summaryHistory_.end()) {
        *same = std::move(summary);
        return;
    }
    summaryHistory_.push_back(std::move(summary));
    sortNewestDayFirst(summaryHistory_);
}

QCoro::Task<> RecallStore::loadDaySummary(qint64 dayMs, bool force) {
    // The playhead rests at 0 while nothing is recorded: there is no day to ask for, and the day
    // of the epoch that 0 falls in must not enter the history as a day of its own.
    if (dayMs <= 0) co_return;
    const auto key = localDayKey(dayMs);
    if (!force && loadedDayKey_ == key) co_return;
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    auto summary =
        co_await scope.call([](const auto& daemon, qint64 day) { return daemon->daySummary(day); }, daemon_, dayMs);
    if (!summary || !*summary) co_return;
    auto& reply = *summary;
    daySummary_ = *reply;
    loadedDayKey_ = key;
    const bool historyWasEmpty = summaryHistory_.empty();
    upsertSummaryHistory(std::move(*reply));
    Q_EMIT summariesChanged();
    if (historyWasEmpty) {
        resetSummaryPaging(daySummary_.day_start_ms);
        co_await loadOlderSummaryHistory();
    }
}

QCoro::Task<> RecallStore::loadOlderSummaryHistory() {
    if (!summaryHistoryHasMore_ || isLoadingSummaryHistory_ || !summaryHistoryCursorMs_) co_return;
    isLoadingSummaryHistory_ = true;
    Q_EMIT summariesChanged();
    const auto paging = summaryHistoryGeneration_.current();
    const shell::LoadScope scope(*calls_, this, sensitiveGeneration_);
    auto history = co_await scope.call(
        [](const auto& daemon, qint64 cursor) { return daemon->summaryHistory(cursor, summaryPageDays); }, daemon_,
        *summaryHistoryCursorMs_);
    if (!history || !summaryHistoryGeneration_.isCurrent(paging)) co_return;
    auto& page = *history;
    if (!page) {
        if (!isConnectionFailure(page.error())) summaryHistoryHasMore_ = false;
    } else {
        for (auto& day : page->days) {
            const bool present = std::any_of(summaryHistory_.begin(), summaryHistory_.end(),
                                             [&](const auto& known) { return known.day_start_ms == day.day_start_ms; });
            if (!present) summaryHistory_.push_back(std::move(day));
        }
        sortNewestDayFirst(summaryHistory_);
        summaryHistoryCursorMs_ = page->next_before_ms;
        summaryHistoryHasMore_ = page->has_more && page->next_before_ms.has_value();
    }
    isLoadingSummaryHistory_ = false;
    Q_EMIT summariesChanged();
}

}  // namespace vantorel::overlay
