#include "vantorel/chat/vantorel_chat_model.hpp"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <ranges>
#include <span>
#include <utility>
#include <variant>

#include "vantorel/chat/chat_turn_outcome.hpp"
#include "vantorel/chat/chat_values.hpp"
#include "vantorel/chat/chat_view_rows.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::chat {
namespace {

using recall_client::ChatStream;
using recall_client::ChatStreamEvent;
using recall_client::ClientError;
using recall_client::ConversationMessage;
using recall_client::DaemonClientError;

constexpr int kPresentationIntervalMs = 33;
// How long a stop waits for the daemon to confirm that the stopped turn is stored; a daemon that
// does not confirm by then is no longer listened to, and the history shows what it has.
constexpr int kAbortConfirmationMs = 5'000;
// More cited moments than a conversation holds; the oldest marks go first.
constexpr qsizetype kGoneMomentLimit = 512;
constexpr std::string_view kCutOffNote =
    "The answer stopped early: vantoreld closed the chat stream before the turn ended.";

using shell::q;

std::string trimmed(const std::string& text) {
    return std::string(common::trim_white_space(text));
}

// A stream whose last reference, wherever it drops (a model gone or cleared while the stream
// opened included), ends it on the model's client-call pool: ending joins the reader. A model
// built without a root takes its own pool with it, and a stream that outlives both ends where its
// last reference drops (the model's thread, which destroyed the pool). In a struct of its own
// because a task's result may not be a std::expected of a pointer type (load_scope.hpp).
struct OpenedStream {
    std::shared_ptr<ChatStream> stream;
};

OpenedStream endedOffGuiThread(ChatStream stream, QPointer<QThreadPool> calls) {
    auto end = [calls](ChatStream* opened) {
        opened->cancel();
        if (calls.isNull()) {
            delete opened;
            return;
        }
        [[maybe_unused]] auto ended = QtConcurrent::run(calls.data(), [opened] { delete opened; });
    };
    return {std::shared_ptr<ChatStream>(new ChatStream(std::move(stream)), end)};
}

}  // namespace

// One send task: its cancellation and, once opened, its stream (cancelling ends the stream's
// blocking read at once).
struct VantorelChatModel::SendRun {
    shell::CancellationToken token;
    std::shared_ptr<ChatStream> stream;
    // The user stopped the turn and the daemon was asked to abort it: the task reads on, showing
    // nothing more, until the daemon's last line, which comes only once the stopped turn is
    // stored, so the reload that follows shows it as stopped.
    bool awaitingAbort = false;
    // The question shown at once, until the stored rows replace it.
    std::string echoID;

    void cancel() const {
        token.cancel();
        if (stream) stream->cancel();
    }
};

VantorelChatModel::VantorelChatModel(std::shared_ptr<recall_client::VantorelChatServing> daemon, Clock clock,
                                     shell::ClientCalls calls, QObject* parent)
    : QObject(parent), calls_(std::move(calls)), daemon_(std::move(daemon)), clock_(std::move(clock)) {
    presentationTimer_.setSingleShot(true);
    presentationTimer_.setTimerType(Qt::PreciseTimer);
    presentationTimer_.setInterval(kPresentationIntervalMs);
    connect(&presentationTimer_, &QTimer::timeout, this, [this] {
        if (!pendingStreamPresentation_) return;
        const ChatStreamState state = std::move(*pendingStreamPresentation_);
        pendingStreamPresentation_.reset();
        presentStream(state);
    });
    for (auto changed : {&VantorelChatModel::messagesChanged, &VantorelChatModel::streamTextChanged,
                         &VantorelChatModel::streamToolsChanged, &VantorelChatModel::streamReasoningChanged,
                         &VantorelChatModel::isSendingChanged, &VantorelChatModel::compactionNoticesChanged,
                         &VantorelChatModel::streamProgressChanged}) {
        connect(this, changed, this, &VantorelChatModel::bubblesChanged);
    }
    for (auto changed : {&VantorelChatModel::conversationsChanged, &VantorelChatModel::selectedIDChanged}) {
        connect(this, changed, this, &VantorelChatModel::selectedTitleChanged);
    }
    for (auto changed : {&VantorelChatModel::draftChanged, &VantorelChatModel::isSendingChanged}) {
        connect(this, changed, this, &VantorelChatModel::canSendChanged);
    }
}

VantorelChatModel::~VantorelChatModel() {
    if (sendRun_) sendRun_->cancel();
}

std::int64_t VantorelChatModel::wallClockMs() {
    return common::now_ms();
}

std::string VantorelChatModel::disconnectedNote(const ClientError& error) {
    if (const DaemonClientError* daemon = error.daemon()) {
        switch (daemon->kind()) {
            case DaemonClientError::Kind::connection:
            case DaemonClientError::Kind::rejected:
            case DaemonClientError::Kind::protocolMismatch:
                return "Chat is wired, but vantoreld is not serving it yet.";
            case DaemonClientError::Kind::invalidResponse:
            case DaemonClientError::Kind::missingData:
            case DaemonClientError::Kind::replyTooLong:
                break;
        }
    }
    return "Could not reach the Vantorel daemon.";
}

std::string VantorelChatModel::selectedTitle() const {
    if (selectedID_) {
        const auto found = std::ranges::find(conversations_, *selectedID_, &Conversation::id);
        if (found != conversations_.end()) return found->title;
    }
    return "New conversation";
}

bool VantorelChatModel::canSend() const {
    return !isSending_ && !trimmed(draft_).empty();
}

std::vector<ChatBubble> VantorelChatModel::bubbles() const {
    if (!isSending_) return ChatTranscript::bubbles(messages_, nullptr, wallClockMs());
    const LiveReply live{streamText_, streamTools_, streamReasoning_, compactionNotices_, streamProgress_};
    return ChatTranscript::bubbles(messages_, &live, wallClockMs());
}

void VantorelChatModel::setDraft(const QString& draft) {
    setDraftText(draft.toStdString());
}

void VantorelChatModel::setDraftText(std::string draft) {
    draft_ = std::move(draft);
    Q_EMIT draftChanged();
}

// -- Conversation operations -----------------------------------------------------------------

QCoro::Task<> VantorelChatModel::refresh() {
    setIsLoadingList(true);
    const shell::LoadScope scope(*calls_, this, generation_);
    auto reply = co_await scope.call([](const auto& daemon) { return daemon->chatList(); }, daemon_);
    if (!reply) co_return;
    auto& listed = *reply;
    if (listed) {
        setConversations(std::move(*listed), true);
        setErrorMessage(std::nullopt);
        setStatusMessage(std::nullopt);
    } else {
        setConversations({}, false);
        setStatusMessage(disconnectedNote(listed.error()));
        setErrorMessage(listed.error().description());
    }
    setIsLoadingList(false);
}

QCoro::Task<> VantorelChatModel::select(std::string conversationID) {
    draftHeldForSend_ = false;
    if (isSending_) interruptSend();
    setSelectedID(conversationID);
    setContextUsage(std::nullopt);
    setCompactionNotices({});
    co_await loadHistory(std::move(conversationID));
}

QCoro::Task<> VantorelChatModel::loadHistory(std::string conversationID) {
    setIsLoadingHistory(true);
    const std::uint64_t load = ++historyLoads_;
    // Named: an aggregate may not be a temporary of the co_await.
    const ChatCalendar calendar = ChatCalendar::current();
    struct Loaded {
        std::vector<ConversationMessage> messages;
        StoredRows rows;
    };
    const shell::LoadScope scope(*calls_, this, generation_);
    auto reply = co_await scope.call(
        [](const auto& daemon, const std::string& id, bool sending,
           const ChatCalendar& calendar) -> recall_client::ClientResult<Loaded> {
            auto messages = daemon->chatHistory(id);
            if (!messages) return std::unexpected(std::move(messages.error()));
            StoredRows rows = buildStoredRows(*messages, sending, calendar);
            return Loaded{std::move(*messages), std::move(rows)};
        },
        daemon_, conversationID, isSending_, calendar);
    // A history answered after a newer read began (a long conversation, then another chosen
    // before it arrived) would show under the other's title: only the newest read lands.
    if (!reply || load != historyLoads_) co_return;
    auto& history = *reply;
    if (history) {
        setMessages(std::move(history->messages), std::move(history->rows));
        // The latest reply that tells its usage; the meter keeps what it showed when none does.
        for (auto message = messages_.rbegin(); message != messages_.rend(); ++message) {
            if (auto told = usage(*message)) {
                setContextUsage(std::move(told));
                break;
            }
        }
        setCompactionNotices(ChatTranscript::compactions(messages_));
        setErrorMessage(std::nullopt);
    } else {
        setErrorMessage(history.error().description());
        setStatusMessage(disconnectedNote(history.error()));
    }
    setIsLoadingHistory(false);
}

void VantorelChatModel::startNew() {
    draftHeldForSend_ = false;
    if (isSending_) interruptSend();
    cancelStreamPresentation();
    setSelectedID(std::nullopt);
    setMessages({});
    setStreamText({});
    setStreamTools({});
    setStreamReasoning({});
    setStreamProgress(std::nullopt);
    setErrorMessage(std::nullopt);
    setContextUsage(std::nullopt);
    setCompactionNotices({});
}

QCoro::Task<> VantorelChatModel::deleteConversation(std::string conversationID) {
    if (selectedID_ == conversationID) {
        // A held question must not follow the stopped turn into the conversation being deleted.
        draftHeldForSend_ = false;
        if (isSending_) interruptSend();
    }
    const shell::LoadScope scope(*calls_, this, generation_);
    auto reply = co_await scope.call([](const auto& daemon, const std::string& id) { return daemon->chatDelete(id); },
                                     daemon_, conversationID);
    if (!reply) co_return;
    auto& deleted = *reply;
    if (deleted) {
        auto kept = conversations_;
        std::erase_if(kept, [&](const Conversation& entry) { return entry.id == conversationID; });
        setConversations(std::move(kept), isListFromDaemon_);
        if (selectedID_ == conversationID) startNew();
        setErrorMessage(std::nullopt);
    } else {
        reportFailure(deleted.error());
    }
}

QCoro::Task<> VantorelChatModel::reloadFromDaemon() {
    const shell::LoadScope scope(*calls_, this, generation_);
    // A turn of the daemon that went ends on its own (its stream closes); the reload follows it.
    while (sendRun_) {
        if (!co_await scope.wait(sendFinished())) co_return;
    }
    if (!co_await scope.wait(refresh())) co_return;
    if (isSending_ || !selectedID_) co_return;
    // A conversation the daemon does not list keeps what the view holds of it.
    if (std::ranges::find(conversations_, *selectedID_, &Conversation::id) == conversations_.end()) co_return;
    co_await loadHistory(*selectedID_);
}

void VantorelChatModel::startReloadFromDaemon() {
    [[maybe_unused]] auto task = reloadFromDaemon();
}

void VantorelChatModel::startRefresh() {
    [[maybe_unused]] auto task = refresh();
}
void VantorelChatModel::startSelect(const QString& id) {
    [[maybe_unused]] auto task = select(id.toStdString());
}
void VantorelChatModel::startDelete(const QString& id) {
    [[maybe_unused]] auto task = deleteConversation(id.toStdString());
}

bool VantorelChatModel::requestAbort() {
    if (!selectedID_ || selectedID_->empty()) return false;
    // Fire and forget: the abort's answer changes nothing here.
    QThreadPool& calls = *calls_;
    [[maybe_unused]] auto abort =
        QtConcurrent::run(&calls, [daemon = daemon_, id = *selectedID_] { return daemon->chatAbort(id); });
    return true;
}

void VantorelChatModel::stop() {
    const bool aborting = requestAbort();
    if (!sendRun_) return;
    if (!aborting) {
        sendRun_->cancel();
        return;
    }
    sendRun_->awaitingAbort = true;
    auto giveUp = [run = std::weak_ptr(sendRun_)] {
        if (auto running = run.lock()) running->cancel();
    };
    QTimer::singleShot(kAbortConfirmationMs, this, std::move(giveUp));
}

void VantorelChatModel::interruptSend() {
    requestAbort();
    if (sendRun_) sendRun_->cancel();
}

void VantorelChatModel::clearSensitiveState() {
    generation_.advance();
    draftHeldForSend_ = false;
    const bool wasSending = sendRun_ != nullptr;
    if (sendRun_) {
        sendRun_->cancel();
        sendRun_.reset();
    }
    cancelStreamPresentation();
    setConversations({}, false);
    setSelectedID(std::nullopt);
    setMessages({});
    setDraftText({});
    setIsSending(false);
    setStreamText({});
    setStreamTools({});
    setStreamReasoning({});
    setStreamProgress(std::nullopt);
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    setContextUsage(std::nullopt);
    setCompactionNotices({});
    // A list or history load still on its way belongs to the old generation and will not land.
    setIsLoadingList(false);
    setIsLoadingHistory(false);
    goneMomentIDs_.clear();
    Q_EMIT goneMomentsChanged();
    if (wasSending) Q_EMIT sendEnded();
}

void VantorelChatModel::markMomentGone(const QString& momentID) {
    if (momentID.isEmpty() || goneMomentIDs_.contains(momentID)) return;
    if (goneMomentIDs_.size() >= kGoneMomentLimit) goneMomentIDs_.removeFirst();
    goneMomentIDs_.append(momentID);
    Q_EMIT goneMomentsChanged();
}

void VantorelChatModel::cancelStreamPresentation() {
    presentationTimer_.stop();
    pendingStreamPresentation_.reset();
}

// -- Sending ---------------------------------------------------------------------------------

void VantorelChatModel::send() {
    std::string text = trimmed(draft_);
    if (text.empty() || isSending_) return;
    setDraftText({});
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    auto messages = messages_;
    messages.push_back(localUserMessage(text, selectedID_, clock_()));
    std::string echoID = messages.back().id;
    setMessages(std::move(messages));
    setIsSending(true);
    setStreamText({});
    setStreamTools({});
    setStreamReasoning({});
    setStreamProgress(std::nullopt);
    cancelStreamPresentation();
    setCompactionNotices(ChatTranscript::compactions(messages_));
    sendRun_ = std::make_shared<SendRun>();
    sendRun_->echoID = std::move(echoID);
    [[maybe_unused]] auto task = performSend(sendRun_, std::move(text));
}

void VantorelChatModel::ask(std::string question) {
    if (!isSending_) {
        setDraftText(std::move(question));
        send();
        return;
    }
    // The composer is locked while a reply streams, so what it holds is questions held already.
    setDraftText(trimmed(draft_).empty() ? std::move(question) : draft_ + "\n\n" + question);
    draftHeldForSend_ = true;
}

QCoro::Task<> VantorelChatModel::sendFinished() {
    if (!sendRun_) co_return;
    co_await qCoro(this, &VantorelChatModel::sendEnded);
}

QCoro::Task<> VantorelChatModel::performSend(std::shared_ptr<SendRun> run, std::string text) {
    const shell::LoadScope scope(*calls_, this, generation_);
    auto ending = co_await readTurn(run, text);
    if (!ending) co_return;  // cleared: nothing of this turn may show
    const TurnOutcome outcome = decide(*ending);
    if (!co_await scope.wait(endTurn(outcome, *ending, run->echoID, text))) co_return;
    if (sendRun_ != run) co_return;
    setIsSending(false);
    sendRun_.reset();
    Q_EMIT sendEnded();
    // A held question goes out after a turn that ended well; after an error it waits in the
    // composer, where the user sees both.
    if (std::exchange(draftHeldForSend_, false) && !errorMessage_) send();
}

QCoro::Task<shell::Loaded<TurnEnding>> VantorelChatModel::readTurn(std::shared_ptr<SendRun> run, std::string text) {
    const shell::LoadScope scope(*calls_, this, generation_);
    // Opening may touch the socket; it runs on the call pool like every daemon call.
    auto opened = co_await scope.call(
        [](const auto& daemon, const std::optional<std::string>& id, const std::string& question,
           const QPointer<QThreadPool>& calls) { return endedOffGuiThread(daemon->chatStream(id, question), calls); },
        daemon_, selectedID_, text, QPointer<QThreadPool>(&*calls_));
    if (!opened) co_return std::unexpected(opened.error());
    run->stream = std::move(opened->stream);
    if (run->token.isCancelled()) run->stream->cancel();
    TurnEnding ending;
    for (;;) {
        auto reply = co_await scope.call([](const auto& stream) { return stream->next(); }, run->stream);
        if (!reply) {
            run->stream.reset();
            co_return std::unexpected(reply.error());
        }
        auto& next = *reply;
        if (!next) {
            ending.readFailure = std::move(next.error());
            break;
        }
        if (!*next || run->token.isCancelled()) break;
        const ChatStreamEvent& event = **next;
        if (run->awaitingAbort) {
            if (contract::ends_stream(event)) break;
            continue;
        }
        ending.anyEvent = true;
        ending.started = ending.started || std::holds_alternative<ChatStreamEvent::Started>(event.event);
        ChatStreamReducer::apply(event, ending.state);
        const bool delta = std::holds_alternative<ChatStreamEvent::Token>(event.event) ||
                           std::holds_alternative<ChatStreamEvent::Reasoning>(event.event);
        scheduleStreamPresentation(ending.state, !delta);
        if (ending.state.conversationId) bindConversation(*ending.state.conversationId);
        if (ending.state.isFinished) break;
    }
    run->stream.reset();
    ending.stopped = run->token.isCancelled() || run->awaitingAbort;
    co_return ending;
}

QCoro::Task<> VantorelChatModel::endTurn(TurnOutcome outcome, TurnEnding ending, std::string echoID, std::string text) {
    switch (outcome) {
        case TurnOutcome::stopped:
            co_await reloadAfterInterruption();
            break;
        case TurnOutcome::sendWithoutStream:
            co_await sendWithoutStream(text);
            break;
        case TurnOutcome::cutOff:
            setErrorMessage(std::string(kCutOffNote));
            finalizePartialStream(ending.state);
            break;
        case TurnOutcome::readFailed:
            setErrorMessage(ending.readFailure->description());
            finalizePartialStream(ending.state);
            break;
        case TurnOutcome::refused:
            co_await finishRefusedTurn(ending.state, echoID, text);
            break;
        case TurnOutcome::answered: {
            // Shown while the conversation reloads, and again once it has: the reload's success
            // would otherwise clear the only word of why the turn gave no answer.
            const shell::LoadScope scope(*calls_, this, generation_);
            if (ending.state.error) setErrorMessage(ending.state.error->text());
            if (co_await scope.wait(finishSuccessfulTurn(ending.state)) && ending.state.error) {
                setErrorMessage(ending.state.error->text());
            }
            break;
        }
    }
}

void VantorelChatModel::scheduleStreamPresentation(const ChatStreamState& state, bool immediately) {
    pendingStreamPresentation_ = state;
    if (immediately) {
        presentationTimer_.stop();
        const ChatStreamState taken = std::move(*pendingStreamPresentation_);
        pendingStreamPresentation_.reset();
        presentStream(taken);
        return;
    }
    if (!presentationTimer_.isActive()) presentationTimer_.start();
}

void VantorelChatModel::presentStream(const ChatStreamState& state) {
    if (streamText_ != state.text) setStreamText(state.text);
    if (streamTools_ != state.tools) setStreamTools(state.tools);
    if (streamReasoning_ != state.reasoning) setStreamReasoning(state.reasoning);
    if (streamProgress_ != state.progress) setStreamProgress(state.progress);
    if (state.usage && contextUsage_ != state.usage) setContextUsage(state.usage);
    if (!state.compactions.empty() && compactionNotices_ != state.compactions) setCompactionNotices(state.compactions);
    Q_EMIT streamPresented();
}

void VantorelChatModel::bindConversation(const std::string& conversationID) {
    if (conversationID.empty()) return;
    setSelectedID(conversationID);
    if (std::ranges::none_of(messages_,
                             [](const ConversationMessage& message) { return message.conversation_id.empty(); })) {
        return;
    }
    auto messages = messages_;
    for (auto& message : messages) {
        if (message.conversation_id.empty()) message.conversation_id = conversationID;
    }
    setMessages(std::move(messages));
}

void VantorelChatModel::clearLiveReply() {
    setStreamText({});
    setStreamTools({});
    setStreamReasoning({});
    setStreamProgress(std::nullopt);
}

void VantorelChatModel::appendLocalAnswer(const ChatStreamState& state) {
    if (state.text.empty() && state.tools.empty()) return;
    auto messages = messages_;
    messages.push_back(localAssistantMessage(state.text, selectedID_, state.tools, clock_()));
    setMessages(std::move(messages));
}

QCoro::Task<> VantorelChatModel::finishSuccessfulTurn(ChatStreamState state) {
    presentStream(state);
    cancelStreamPresentation();
    const std::optional<std::string> id = state.conversationId ? state.conversationId : selectedID_;
    if (id && !id->empty()) {
        const shell::LoadScope scope(*calls_, this, generation_);
        bindConversation(*id);
        if (!co_await scope.wait(loadHistory(*id))) co_return;
        if (!co_await scope.wait(refresh())) co_return;
    } else {
        appendLocalAnswer(state);
    }
    clearLiveReply();
}

QCoro::Task<> VantorelChatModel::finishRefusedTurn(ChatStreamState state, std::string echoID, std::string text) {
    // The daemon refused before the turn began and stored nothing: the local echo goes, the
    // refusal stays on screen, and the question goes back into an empty composer. The echo goes
    // before the reload, which can fail: a turn another client runs may not have stored its
    // conversation yet.
    cancelStreamPresentation();
    clearLiveReply();
    auto messages = messages_;
    std::erase_if(messages, [&echoID](const ConversationMessage& message) { return message.id == echoID; });
    setMessages(std::move(messages));
    const shell::LoadScope scope(*calls_, this, generation_);
    if (selectedID_ && !selectedID_->empty()) {
        if (!co_await scope.wait(loadHistory(*selectedID_))) co_return;
    } else {
        setMessages({});
    }
    setErrorMessage(state.error->text());
    // A question held meanwhile stays in the composer after the refused one.
    draftHeldForSend_ = false;
    setDraftText(trimmed(draft_).empty() ? std::move(text) : text + "\n\n" + draft_);
}

void VantorelChatModel::finalizePartialStream(const ChatStreamState& state) {
    cancelStreamPresentation();
    appendLocalAnswer(state);
    clearLiveReply();
}

QCoro::Task<> VantorelChatModel::reloadAfterInterruption() {
    cancelStreamPresentation();
    clearLiveReply();
    if (!selectedID_ || selectedID_->empty()) co_return;
    const shell::LoadScope scope(*calls_, this, generation_);
    // A stopped turn may have made its conversation, or added to its count: the list shows it.
    if (co_await scope.wait(loadHistory(*selectedID_))) co_await refresh();
}

QCoro::Task<> VantorelChatModel::sendWithoutStream(std::string text) {
    cancelStreamPresentation();
    const shell::LoadScope scope(*calls_, this, generation_);
    auto reply = co_await scope.call([](const auto& daemon, const std::optional<std::string>& id,
                                        const std::string& question) { return daemon->chatSend(id, question); },
                                     daemon_, selectedID_, text);
    if (!reply) co_return;
    auto& sent = *reply;
    if (!sent) {
        setErrorMessage(sent.error().description());
        setStatusMessage(disconnectedNote(sent.error()));
        co_return;
    }
    const bool modelMissing = sent->model_missing;
    bindConversation(sent->conversation.id);
    if (!co_await scope.wait(loadHistory(sent->conversation.id))) co_return;
    if (!co_await scope.wait(refresh())) co_return;
    clearLiveReply();
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    if (modelMissing) co_await explainMissingModel();
}

// The stored answer says only that no model is configured; the source the user chose tells what
// is missing. A lookup that fails adds nothing.
QCoro::Task<> VantorelChatModel::explainMissingModel() {
    const shell::LoadScope scope(*calls_, this, generation_);
    const auto reason = co_await scope.call(
        [](const auto& daemon) -> std::optional<std::string> {
            const auto settings = daemon->settings();
            if (!settings) return std::nullopt;
            if (recall_client::unavailableInThisBuild(settings->llm_provider)) return missingModelReason(*settings, {});
            const auto probe = daemon->probeLlm(settings->llm_provider, std::nullopt);
            if (!probe) return std::nullopt;
            return missingModelReason(*settings, *probe);
        },
        daemon_);
    if (reason && *reason) setStatusMessage(**reason);
}

}  // namespace vantorel::chat
