// The application's one owner of chat state: the stored conversations, the selected one and its
// messages, the composer text, the error and status lines, and the live reply while a turn
// streams. The chat views read it only through its properties and call only its operations;
// it reaches the daemon only through VantorelChatServing, each call on the client-call pool.
//
// Every property assignment notifies, equal values too; presentation of the live reply compares
// first, and coalesces text and reasoning into at most one presentation per 33 ms. Operations
// never raise: a failure lands in errorMessage (and, for daemon failures, statusMessage).
// clearSensitiveState advances the generation counter, and every daemon reply that comes back
// under an older generation is dropped, so a cleared conversation never reappears.
// Threading: lives on the GUI thread; every operation starts and resumes there.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/chat/chat_calendar.hpp"
#include "vantorel/chat/chat_stream_reducer.hpp"
#include "vantorel/chat/chat_transcript.hpp"
#include "vantorel/chat/chat_turn_outcome.hpp"
#include "vantorel/chat/chat_view_rows.hpp"
#include "vantorel/recall_client/daemon_services.hpp"
#include "vantorel/shell/generation_counter.hpp"
#include "vantorel/shell/keyed_task.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::chat {

using recall_client::Conversation;

class VantorelChatModel final : public QObject {
    Q_OBJECT
    // Each a ChatConversationEntry.
    Q_PROPERTY(QVariantList conversations READ conversationRows NOTIFY conversationsChanged)
    // Whether the conversations are the daemon's own list, empty or not: from a listing it
    // answered until one fails or the state is cleared.
    Q_PROPERTY(bool isListFromDaemon READ isListFromDaemon NOTIFY conversationsChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QString draft READ draftText WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(bool isLoadingList READ isLoadingList NOTIFY isLoadingListChanged)
    Q_PROPERTY(bool isLoadingHistory READ isLoadingHistory NOTIFY isLoadingHistoryChanged)
    Q_PROPERTY(QString streamText READ streamTextValue NOTIFY streamTextChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // An error message may be present and empty; the status strip then shows nothing.
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)
    Q_PROPERTY(vantorel::chat::ChatUsageMeter contextUsage READ contextUsageMeter NOTIFY contextUsageChanged)
    Q_PROPERTY(vantorel::chat::ChatProgressRow streamProgress READ streamProgressRow NOTIFY streamProgressChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitleText NOTIFY selectedTitleChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // Each a ChatBubbleRow.
    Q_PROPERTY(QVariantList bubbles READ bubbleRows NOTIFY bubblesChanged)
    // The cited moments the recall overlay could not find in the history: their citations no
    // longer open.
    Q_PROPERTY(QStringList goneMomentIDs READ goneMomentIDs NOTIFY goneMomentsChanged)

public:
    using Clock = std::function<std::int64_t()>;

    // Its requests run on `calls`, the root's client-call pool (or, built without a root, a pool of
    // its own).
    explicit VantorelChatModel(std::shared_ptr<recall_client::VantorelChatServing> daemon, Clock clock = wallClockMs,
                               shell::ClientCalls calls = {}, QObject* parent = nullptr);
    ~VantorelChatModel() override;

    [[nodiscard]] static std::int64_t wallClockMs();
    // The availability note shown with a failed daemon call.
    [[nodiscard]] static std::string disconnectedNote(const recall_client::ClientError& error);

    // The state, as C++ values.
    [[nodiscard]] const std::vector<Conversation>& conversations() const { return conversations_; }
    [[nodiscard]] const std::optional<std::string>& selectedID() const { return selectedID_; }
    [[nodiscard]] const std::vector<recall_client::ConversationMessage>& messages() const { return messages_; }
    [[nodiscard]] const std::string& draft() const { return draft_; }
    [[nodiscard]] bool isSending() const { return isSending_; }
    [[nodiscard]] bool isDraftHeldForSend() const { return draftHeldForSend_; }
    [[nodiscard]] bool isLoadingList() const { return isLoadingList_; }
    [[nodiscard]] bool isListFromDaemon() const { return isListFromDaemon_; }
    [[nodiscard]] bool isLoadingHistory() const { return isLoadingHistory_; }
    [[nodiscard]] const std::string& streamText() const { return streamText_; }
    [[nodiscard]] const std::vector<ChatToolCall>& streamTools() const { return streamTools_; }
    [[nodiscard]] const std::vector<ChatReasoningRound>& streamReasoning() const { return streamReasoning_; }
    [[nodiscard]] const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    [[nodiscard]] const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    [[nodiscard]] const std::optional<recall_client::ChatContextUsage>& contextUsage() const { return contextUsage_; }
    [[nodiscard]] const std::vector<recall_client::ChatCompactionNotice>& compactionNotices() const {
        return compactionNotices_;
    }
    [[nodiscard]] const std::optional<recall_client::ChatProgress>& streamProgress() const { return streamProgress_; }

    [[nodiscard]] std::string selectedTitle() const;
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] std::vector<ChatBubble> bubbles() const;

    void setDraft(const QString& draft);
    void setDraftText(std::string draft);

    // The conversation operations; each awaits its daemon call.
    QCoro::Task<> refresh();
    QCoro::Task<> select(std::string conversationID);
    QCoro::Task<> deleteConversation(std::string conversationID);
    // The same, started from a view.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startSelect(const QString& conversationID);
    Q_INVOKABLE void startDelete(const QString& conversationID);

    Q_INVOKABLE void startNew();
    Q_INVOKABLE void send();
    // A question asked from outside the composer (the overlay's ask mode): sent at once when no
    // reply streams; else held in the composer, after any question held already, and sent once
    // the running turn has ended. A turn that ends with an error or a refusal, and a move to
    // another conversation, leave the held text in the composer unsent.
    void ask(std::string question);
    // Asks the daemon to abort the turn, then ends the send once the daemon says the stopped turn
    // is stored (or after a few seconds without word), so the reload shows it as stopped.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void clearSensitiveState();

    // The daemon was started again: once any running send has ended, the list and the selected
    // conversation are read again from it, so the chat shows what it now holds.
    QCoro::Task<> reloadFromDaemon();
    Q_INVOKABLE void startReloadFromDaemon();

    // A cited moment is no longer in the history.
    void markMomentGone(const QString& momentID);
    [[nodiscard]] QStringList goneMomentIDs() const { return goneMomentIDs_; }

    // Resolves when the running send, if any, has ended.
    QCoro::Task<> sendFinished();

Q_SIGNALS:
    void conversationsChanged();
    void selectedIDChanged();
    void messagesChanged();
    void draftChanged();
    void isSendingChanged();
    void isLoadingListChanged();
    void isLoadingHistoryChanged();
    void streamTextChanged();
    void streamToolsChanged();
    void streamReasoningChanged();
    void errorMessageChanged();
    void statusMessageChanged();
    void contextUsageChanged();
    void compactionNoticesChanged();
    void streamProgressChanged();
    void selectedTitleChanged();
    void canSendChanged();
    void bubblesChanged();
    void goneMomentsChanged();
    // The live reply reached the views (one per presentation).
    void streamPresented();
    void sendEnded();

private:
    struct SendRun;
    // The rows of the stored messages, as the calendar they were written in shows them; built
    // again only when the messages, the send state (when a row of a streaming reply is among
    // them) or the calendar change, not at each presented piece of a streaming reply. A history
    // read builds them on the call pool: a long conversation's Markdown and tool logs took the
    // interface thread for far longer than a frame.
    struct StoredRows {
        ChatCalendar calendar;
        bool sending = false;
        bool hasStreamingRow = false;
        QVariantList rows;
    };
    [[nodiscard]] static StoredRows buildStoredRows(const std::vector<recall_client::ConversationMessage>& messages,
                                                    bool sending, ChatCalendar calendar);

    // Asks the daemon to abort the selected conversation's turn; false when none is named yet.
    bool requestAbort();
    // Ends a running send at once, for a view that moves on to another conversation.
    void interruptSend();
    QCoro::Task<> loadHistory(std::string conversationID);
    QCoro::Task<> performSend(std::shared_ptr<SendRun> run, std::string text);
    // Reads the turn's stream to its end, presenting it as it comes.
    QCoro::Task<shell::Loaded<TurnEnding>> readTurn(std::shared_ptr<SendRun> run, std::string text);
    QCoro::Task<> endTurn(TurnOutcome outcome, TurnEnding ending, std::string echoID, std::string text);
    QCoro::Task<> finishSuccessfulTurn(ChatStreamState state);
    QCoro::Task<> finishRefusedTurn(ChatStreamState state, std::string echoID, std::string text);
    QCoro::Task<> reloadAfterInterruption();
    QCoro::Task<> sendWithoutStream(std::string text);
    QCoro::Task<> explainMissingModel();
    void finalizePartialStream(const ChatStreamState& state);
    void scheduleStreamPresentation(const ChatStreamState& state, bool immediately);
    void presentStream(const ChatStreamState& state);
    void bindConversation(const std::string& conversationID);
    void cancelStreamPresentation();
    void clearLiveReply();
    void appendLocalAnswer(const ChatStreamState& state);

    // Setters that notify on every assignment.
    void setConversations(std::vector<Conversation> value, bool fromDaemon);
    void setSelectedID(std::optional<std::string> value);
    // With the rows already built for them, when they are.
    void setMessages(std::vector<recall_client::ConversationMessage> value,
                     std::optional<StoredRows> rows = std::nullopt);
    void setIsSending(bool value);
    void setIsLoadingList(bool value);
    void setIsLoadingHistory(bool value);
    void setStreamText(std::string value);
    void setStreamTools(std::vector<ChatToolCall> value);
    void setStreamReasoning(std::vector<ChatReasoningRound> value);
    void setErrorMessage(std::optional<std::string> value);
    void setStatusMessage(std::optional<std::string> value);
    void setContextUsage(std::optional<recall_client::ChatContextUsage> value);
    void setCompactionNotices(std::vector<recall_client::ChatCompactionNotice> value);
    void setStreamProgress(std::optional<recall_client::ChatProgress> value);
    void reportFailure(const recall_client::ClientError& error);

    // Property readers for the views.
    [[nodiscard]] QVariantList conversationRows() const;
    [[nodiscard]] QString selectedIDText() const;
    [[nodiscard]] QString draftText() const;
    [[nodiscard]] QString streamTextValue() const;
    [[nodiscard]] QString errorMessageText() const;
    [[nodiscard]] bool hasErrorMessage() const { return errorMessage_.has_value(); }
    [[nodiscard]] QString statusMessageText() const;
    [[nodiscard]] ChatUsageMeter contextUsageMeter() const;
    [[nodiscard]] ChatProgressRow streamProgressRow() const;
    [[nodiscard]] QString selectedTitleText() const;
    [[nodiscard]] QVariantList bubbleRows() const;

    const shell::ClientCalls calls_;
    std::shared_ptr<recall_client::VantorelChatServing> daemon_;
    Clock clock_;

    std::vector<Conversation> conversations_;
    bool isListFromDaemon_ = false;
    std::optional<std::string> selectedID_;
    std::vector<recall_client::ConversationMessage> messages_;
    std::string draft_;
    bool isSending_ = false;
    bool isLoadingList_ = false;
    bool isLoadingHistory_ = false;
    std::string streamText_;
    std::vector<ChatToolCall> streamTools_;
    std::vector<ChatReasoningRound> streamReasoning_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> statusMessage_;
    std::optional<recall_client::ChatContextUsage> contextUsage_;
    std::vector<recall_client::ChatCompactionNotice> compactionNotices_;
    std::optional<recall_client::ChatProgress> streamProgress_;
    // The newest last, at most goneMomentLimit.
    QStringList goneMomentIDs_;

    // The running send, present exactly while its task exists.
    std::shared_ptr<SendRun> sendRun_;
    // The composer holds a question asked while the running turn streamed (`ask`).
    bool draftHeldForSend_ = false;
    // History reads begun; only the newest one's answer is shown.
    std::uint64_t historyLoads_ = 0;
    mutable std::optional<StoredRows> storedRows_;
    // The newest live state not yet presented, and the timer that presents it.
    std::optional<ChatStreamState> pendingStreamPresentation_;
    QTimer presentationTimer_;
    shell::GenerationCounter generation_;
};

}  // namespace vantorel::chat
