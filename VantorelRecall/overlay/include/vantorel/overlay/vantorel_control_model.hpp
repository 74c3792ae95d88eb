// The overlay's view model of the daemon's recording state and of search: status, ensuring and
// toggling recording, the query text, the latest search session and its selected frame, the
// one-line message for failures, and the answer of a search that found nothing. That answer is
// no failure: it stays until the query changes or the search is dismissed, whatever other
// requests succeed meanwhile.
// GUI thread only; requests run through load scopes.
#pragma once

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/recall_client/daemon_services.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/generation_counter.hpp"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vantorel::overlay {

class RecallStore;

class VantorelControlModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY statusChanged)
    Q_PROPERTY(bool isWaitingToRecord READ isWaitingToRecord NOTIFY statusChanged)
    Q_PROPERTY(bool isCaptureSessionActive READ isCaptureSessionActive NOTIFY statusChanged)
    Q_PROPERTY(bool canToggleRecording READ canToggleRecording NOTIFY statusChanged)
    Q_PROPERTY(bool isChangingRecording READ isChangingRecording NOTIFY statusChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchChanged)
    Q_PROPERTY(bool hasSearchSession READ hasSearchSession NOTIFY searchChanged)
    Q_PROPERTY(QString searchTally READ searchTally NOTIFY searchChanged)
    Q_PROPERTY(QString searchPosition READ searchPosition NOTIFY searchChanged)
    Q_PROPERTY(QString searchNotice READ searchNotice NOTIFY searchChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    using Daemon = recall_client::VantorelDaemonServing;
    using State = recall_client::DaemonRecordingState;

    // `userPause` records the user's pause and resume; ensureRecording() leaves a paused user's
    // recording alone. It outlives the model. Requests run on `calls`, the root's client-call pool
    // (or, built without a root, a pool of its own).
    VantorelControlModel(std::shared_ptr<Daemon> daemon, UserRecordingPause& userPause, shell::ClientCalls calls = {},
                         QObject* parent = nullptr);

    const std::optional<recall_client::DaemonStatus>& status() const { return status_; }
    bool isRecording() const { return hasState(State::recording); }
    bool isWaitingToRecord() const { return hasState(State::waiting); }
    bool isCaptureSessionActive() const;
    bool canToggleRecording() const { return !isChangingRecording_ && !hasState(State::stopping); }
    bool isChangingRecording() const { return isChangingRecording_; }
    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& query);
    bool isSearching() const { return isSearching_; }
    const std::optional<RecallSearchSession>& searchSession() const { return searchSession_; }
    bool hasSearchSession() const { return searchSession_.has_value(); }
    QString searchTally() const { return searchSession_ ? searchSession_->tallyLabel() : QString(); }
    QString searchPosition() const { return searchSession_ ? searchSession_->positionLabel() : QString(); }
    QString message() const { return message_.value_or(QString()); }
    // "No moments matched “…”." after a search without a hit, else empty.
    QString searchNotice() const { return searchNotice_; }

    QCoro::Task<> refreshStatus();
    // Starts recording unless it runs or the user paused it; true while a session runs. One start
    // at a time: a call while another runs (the launch's and the keep-alive's, at once) takes that
    // one's outcome rather than starting, and logging, a second.
    QCoro::Task<bool> ensureRecording();
    QCoro::Task<bool> toggleRecording();
    QCoro::Task<std::optional<SearchFrame>> search();
    std::optional<SearchFrame> selectFrame(int index);
    // The frame selected and its moment put under the store's playhead (RecallStore::showMoment),
    // awaited at the frame's time while the store reads it.
    std::optional<SearchFrame> openFrame(int index, RecallStore& store);
    Q_INVOKABLE void dismissSearch();
    // Keeps the search to moments that still exist: whenever the store's moments change, the
    // frames of the moments it found deleted go, and the session with its last frame; when the
    // selected frame goes, selectionMovedOffDeletedFrame() follows. The store outlives the model.
    void followDeletionsOf(const RecallStore& store);
    Q_INVOKABLE void clearSensitiveState();

Q_SIGNALS:
    void statusChanged();
    void searchQueryChanged();
    void searchChanged();
    // The selected frame's moment was deleted: another frame is selected now, whose moment the
    // screen should show as if it were selected by hand.
    void selectionMovedOffDeletedFrame();
    void messageChanged();
    // An ensureRecording() ended, which the calls made meanwhile wait for.
    void ensureRecordingEnded();

private:
    bool hasState(State state) const { return status_ && status_->recordingState == state; }
    void setStatus(std::optional<recall_client::DaemonStatus> status);
    void setChanging(bool changing);
    void setMessage(std::optional<QString> message);
    void setSearchSession(std::optional<RecallSearchSession> session, QString notice = {});
    QCoro::Task<bool> startRecordingUnlessRunning();
    void markWaitingOptimistically();
    // A status the daemon answered: kept, and the message becomes the reason it gives for a
    // failed capture, or goes.
    void adoptStatus(recall_client::DaemonStatus status);
    // A start or stop that failed: logged under the operation's name and shown.
    void failChange(const char* operation, const recall_client::ClientError& error);
    // After a start or a stop: the daemon's status read and adopted. False when it cannot be read
    // (the change fails as `operation`) or the model went meanwhile.
    QCoro::Task<bool> adoptStatusAfterChange(const char* operation);
    // A start the daemon refused: the optimistic waiting goes and the daemon's last answer shows
    // again, so the controls offer the start once more instead of a stop.
    void failStart(const char* operation, const recall_client::ClientError& error);

    const shell::ClientCalls calls_;
    std::shared_ptr<Daemon> daemon_;
    UserRecordingPause& userPause_;
    std::optional<recall_client::DaemonStatus> status_;
    // While status_ is the optimistic waiting copy of a start: the daemon's answer it stands in
    // for. Any other status replaces both.
    std::optional<recall_client::DaemonStatus> answeredStatus_;
    bool isChangingRecording_ = false;
    bool isEnsuringRecording_ = false;
    QString searchQuery_;
    std::optional<RecallSearchSession> searchSession_;
    // When the session's hits arrived: the moments they name existed then.
    std::chrono::steady_clock::time_point searchAnsweredAt_;
    QString searchNotice_;
    bool isSearching_ = false;
    std::optional<QString> message_;
    shell::GenerationCounter sensitiveGeneration_;
};

}  // namespace vantorel::overlay
