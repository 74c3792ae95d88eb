#include "vantorel/overlay/vantorel_control_model.hpp"

#include "vantorel/common/clock.hpp"
#include "vantorel/overlay/recall_store.hpp"

#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/vantorel_log.hpp"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

#include <utility>

namespace vantorel::overlay {
namespace {

constexpr std::int64_t searchLimit = 60;

QString displayText(const recall_client::ClientError& error) {
    return QString::fromStdString(error.description());
}

}  // namespace

VantorelControlModel::VantorelControlModel(std::shared_ptr<Daemon> daemon, UserRecordingPause& userPause,
                                           shell::ClientCalls calls, QObject* parent)
    : QObject(parent), calls_(std::move(calls)), daemon_(std::move(daemon)), userPause_(userPause) {}

bool VantorelControlModel::isCaptureSessionActive() const {
    if (hasState(State::waiting) || hasState(State::recording) || hasState(State::stopping)) return true;
    // A session that records nothing for now (the disk short of space, its stills failing) still
    // runs, its audio included: it can be paused, and it is followed until it records again.
    return hasState(State::failed) && status_->activeSessionId.has_value();
}

void VantorelControlModel::setSearchQuery(const QString& query) {
    const bool changed = query != searchQuery_;
    searchQuery_ = query;
    Q_EMIT searchQueryChanged();
    if (changed && !searchNotice_.isEmpty()) {
        searchNotice_.clear();
        Q_EMIT searchChanged();
    }
}

void VantorelControlModel::setStatus(std::optional<recall_client::DaemonStatus> status) {
    status_ = std::move(status);
    answeredStatus_.reset();
    Q_EMIT statusChanged();
}

void VantorelControlModel::setChanging(bool changing) {
    isChangingRecording_ = changing;
    Q_EMIT statusChanged();
}

void VantorelControlModel::setMessage(std::optional<QString> message) {
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

void VantorelControlModel::setSearchSession(std::optional<RecallSearchSession> session, QString notice) {
    searchSession_ = std::move(session);
    searchNotice_ = std::move(notice);
    Q_EMIT searchChanged();
}

void VantorelControlModel::markWaitingOptimistically() {
    if (!status_) return;
    auto answered = *status_;
    auto waiting = answered;
    waiting.recordingState = State::waiting;
    setStatus(std::move(waiting));
    answeredStatus_ = std::move(answered);
}

void VantorelControlModel::adoptStatus(recall_client::DaemonStatus status) {
    std::optional<QString> reason;
    if (status.recordingState == State::failed && status.lastError) reason = QString::fromStdString(*status.lastError);
    setStatus(std::move(status));
    setMessage(std::move(reason));
}

void VantorelControlModel::failStart(const char* operation, const recall_client::ClientError& error) {
    if (answeredStatus_) setStatus(std::exchange(answeredStatus_, std::nullopt));
    failChange(operation, error);
}

void VantorelControlModel::failChange(const char* operation, const recall_client::ClientError& error) {
    shell::VantorelLog::error(std::string(operation) + ": " + error.description());
    setMessage(displayText(error));
    setChanging(false);
}

QCoro::Task<> VantorelControlModel::refreshStatus() {
    const shell::LoadScope scope(*calls_, this);
    auto status = co_await scope.call([](const auto& daemon) { return daemon->status(); }, daemon_);
    if (!status) co_return;
    if (*status) {
        adoptStatus(std::move(**status));
    } else {
        setStatus(std::nullopt);
        setMessage(displayText(status->error()));
    }
}

QCoro::Task<bool> VantorelControlModel::ensureRecording() {
    const shell::LoadScope scope(*calls_, this);
    if (isEnsuringRecording_) {
        co_await qCoro(this, &VantorelControlModel::ensureRecordingEnded);
        if (!scope.isCurrent()) co_return false;
        co_return isCaptureSessionActive();
    }
    isEnsuringRecording_ = true;
    const auto active = co_await scope.wait(startRecordingUnlessRunning());
    if (!active) co_return false;
    isEnsuringRecording_ = false;
    Q_EMIT ensureRecordingEnded();
    co_return *active;
}

QCoro::Task<bool> VantorelControlModel::startRecordingUnlessRunning() {
    const shell::LoadScope scope(*calls_, this);
    if (!co_await scope.wait(refreshStatus())) co_return false;
    if (status_ && status_->recordingState != State::idle) co_return isCaptureSessionActive();
    if (userPause_.isPaused()) co_return false;
    // The start is logged once, with how it ended: here, or in failStart and failChange.
    setChanging(true);
    markWaitingOptimistically();
    auto started = co_await scope.call([](const auto& daemon) { return daemon->recordStart(); }, daemon_);
    if (!started) co_return false;
    if (!*started) {
        failStart("ensureRecording", started->error());
        co_return false;
    }
    if (!co_await adoptStatusAfterChange("ensureRecording")) co_return false;
    shell::VantorelLog::info("ensureRecording: capture started, state=" +
                             std::string(recall_client::rawValue(status_->recordingState)));
    setChanging(false);
    co_return isCaptureSessionActive();
}

QCoro::Task<bool> VantorelControlModel::adoptStatusAfterChange(const char* operation) {
    const shell::LoadScope scope(*calls_, this);
    auto status = co_await scope.call([](const auto& daemon) { return daemon->status(); }, daemon_);
    if (!status) co_return false;
    if (!*status) {
        failChange(operation, status->error());
        co_return false;
    }
    adoptStatus(std::move(**status));
    co_return true;
}

QCoro::Task<bool> VantorelControlModel::toggleRecording() {
    if (!canToggleRecording()) co_return false;
    const shell::LoadScope scope(*calls_, this);
    setChanging(true);
    const bool stopping = hasState(State::waiting) || hasState(State::recording);
    if (stopping) {
        auto stopped =
            co_await scope.call([](const auto& daemon) { return daemon->recordStop(std::string("pause")); }, daemon_);
        if (!stopped) co_return false;
        if (!*stopped) {
            failChange("toggleRecording", stopped->error());
            co_return false;
        }
    } else {
        markWaitingOptimistically();
        auto started = co_await scope.call([](const auto& daemon) { return daemon->recordStart(); }, daemon_);
        if (!started) co_return false;
        if (!*started) {
            failStart("toggleRecording", started->error());
            co_return false;
        }
    }
    userPause_.set(stopping);
    if (!co_await adoptStatusAfterChange("toggleRecording")) co_return false;
    setChanging(false);
    co_return true;
}

QCoro::Task<std::optional<SearchFrame>> VantorelControlModel::search() {
    const auto generation = sensitiveGeneration_.current();
    const auto query = searchQuery_.trimmed();
    if (query.isEmpty()) {
        setSearchSession(std::nullopt);
        setMessage(std::nullopt);
        co_return std::nullopt;
    }
    isSearching_ = true;
    Q_EMIT searchChanged();
    // The generation is checked here, not by the scope: a stale search still ends its spinner.
    const shell::LoadScope scope(*calls_, this);
    auto reply = co_await scope.call(
        [](const auto& daemon, const std::string& text) { return daemon->search(text, searchLimit); }, daemon_,
        query.toStdString());
    if (!reply) co_return std::nullopt;
    auto& hits = *reply;
    isSearching_ = false;
    if (!sensitiveGeneration_.isCurrent(generation)) {
        Q_EMIT searchChanged();
        co_return std::nullopt;
    }
    if (!hits) {
        setSearchSession(std::nullopt);
        setMessage(displayText(hits.error()));
        co_return std::nullopt;
    }
    searchAnsweredAt_ = common::steady_now();
    auto session = RecallSearchSession::make(query.toStdString(), std::move(*hits));
    QString notice;
    if (!session) notice = QString::fromUtf8("No moments matched “") + query + QString::fromUtf8("”.");
    setSearchSession(std::move(session), std::move(notice));
    setMessage(std::nullopt);
    if (!searchSession_) co_return std::nullopt;
    const auto* frame = searchSession_->selectedFrame();
    co_return frame ? std::optional(*frame) : std::nullopt;
}

std::optional<SearchFrame> VantorelControlModel::selectFrame(int index) {
    if (!searchSession_ || index < 0 || index >= static_cast<int>(searchSession_->frames.size())) return std::nullopt;
    if (index != searchSession_->selectedIndex) {
        searchSession_->selectedIndex = index;
        Q_EMIT searchChanged();
    }
    return searchSession_->frames[static_cast<std::size_t>(index)];
}

std::optional<SearchFrame> VantorelControlModel::openFrame(int index, RecallStore& store) {
    auto frame = selectFrame(index);
    if (frame) store.showMoment(QString::fromStdString(frame->momentId), frame->capturedAtMs);
    return frame;
}

void VantorelControlModel::dismissSearch() {
    setSearchQuery({});
    setSearchSession(std::nullopt);
    setMessage(std::nullopt);
}

void VantorelControlModel::followDeletionsOf(const RecallStore& store) {
    connect(&store, &RecallStore::momentsChanged, this, [this, &store] {
        if (!searchSession_) return;
        auto kept = searchSession_->without([&](const SearchFrame& frame) {
            return store.hasDeleted(frame.momentId, frame.capturedAtMs, searchAnsweredAt_);
        });
        if (kept == searchSession_) return;
        const auto* selected = searchSession_->selectedFrame();
        const bool moved = kept && selected && kept->selectedFrame()->momentId != selected->momentId;
        setSearchSession(std::move(kept));
        if (moved) Q_EMIT selectionMovedOffDeletedFrame();
    });
}

void VantorelControlModel::clearSensitiveState() {
    sensitiveGeneration_.advance();
    setStatus(std::nullopt);
    setSearchQuery({});
    isSearching_ = false;
    setSearchSession(std::nullopt);
    setMessage(std::nullopt);
}

}  // namespace vantorel::overlay
