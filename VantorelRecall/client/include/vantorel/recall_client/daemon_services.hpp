// The three faces of the daemon client that the application's models use: the recall store
// and image repository (RecallDaemonServing), the chat model (VantorelChatServing) and the
// control model (VantorelDaemonServing, which includes the other two). An operation that an
// adopter does not provide either has no default (pure) or refuses with a fixed text, without
// contacting the daemon.
// Threading: the contract of each adopter; UnixSocketDaemonClient is safe from any thread and
// blocks the calling thread for the exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/recall_client/chat_records.hpp"
#include "vantorel/recall_client/chat_stream.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/recall_client/timeline_moments.hpp"
#include "vantorel/recall_client/settings_records.hpp"
#include "vantorel/recall_client/status_records.hpp"
#include "vantorel/recall_client/summary_records.hpp"

namespace vantorel::recall_client {

// The settings an update_settings request changes; each is sent only when set.
struct SettingsUpdate {
    std::optional<bool> recordAudio;
    // Each given kind's list, sent whole under the kind's stored key ([] when empty).
    common::ExclusionChanges exclusions;
    std::optional<LlmProvider> llmProvider;
    std::optional<std::string> llmBaseUrl;
    std::optional<std::string> llmModel;
    std::optional<common::SecureString> llmApiKey;
    std::optional<std::uint64_t> storageLimitBytes;
    std::optional<std::string> uiLanguage;
    std::optional<std::string> summaryLanguage;
};

// Which part of the timeline a windowed read asks for (see timelineWithoutText).
struct TimelineWindow {
    std::optional<RecallTimelineKey> before;
    std::optional<std::int64_t> limit;
};

class VantorelChatServing {
public:
    virtual ~VantorelChatServing() = default;

    virtual ClientResult<std::vector<Conversation>> chatList();
    virtual ClientResult<std::vector<ConversationMessage>> chatHistory(std::string conversationID);
    virtual ClientResult<void> chatDelete(std::string conversationID);
    virtual ClientResult<ChatReply> chatSend(std::optional<std::string> conversationID, std::string message);
    // Returns at once; every failure reaches the consumer as the stream's error.
    virtual ChatStream chatStream(std::optional<std::string> conversationID, std::string message);
    virtual ClientResult<void> chatAbort(std::string conversationID);
    // What the chat reads to say why no language model answered.
    virtual ClientResult<AppSettings> settings();
    virtual ClientResult<LlmEndpointStatus> probeLlm(std::optional<LlmProvider> provider,
                                                     std::optional<std::string> baseUrl);
};

class RecallDaemonServing {
public:
    virtual ~RecallDaemonServing() = default;

    virtual ClientResult<std::vector<RecallSession>> sessions() = 0;
    virtual ClientResult<std::vector<RecallMoment>> timeline() = 0;
    virtual ClientResult<std::vector<RecallMoment>> timeline(std::int64_t sinceMs) = 0;
    // The same moments in the same order without `ocrText` and `transcriptText`: what a
    // timeline of any length needs of each moment (times, application, still, segment, audio).
    // The text of a moment comes from evidenceOcr, recallWindow or a moment read. A window keeps
    // the reply bounded however long the timeline: only the newest `limit` moments that lie
    // before `before` (fewer means nothing older is left); without either, every moment. By
    // default the full form, its text dropped and the window cut out of it. In the compact form
    // a timeline of any length is held in.
    virtual ClientResult<TimelineMoments> timelineWithoutText(TimelineWindow window);
    virtual ClientResult<TimelineMoments> timelineWithoutText(std::int64_t sinceMs, std::optional<std::int64_t> limit);
    virtual ClientResult<std::vector<RecallMoment>> moments(std::string sessionID) = 0;
    virtual ClientResult<std::vector<RecallMoment>> recallWindow(std::string sessionID, std::int64_t centerMs,
                                                                 std::int64_t limit) = 0;
    virtual ClientResult<DaySummary> daySummary(std::int64_t dayMs);
    virtual ClientResult<SummaryHistoryPage> summaryHistory(std::optional<std::int64_t> beforeMs, std::int64_t limit);
    virtual ClientResult<SlotSummaryExport> slotSummaryExport(std::int64_t atMs);
    virtual ClientResult<ArtifactPayload> artifact(std::string id) = 0;
    virtual ClientResult<ArtifactPayload> gopSegment(std::string id);
    virtual ClientResult<ArtifactPayload> gopFrame(std::string segmentID, std::uint16_t index, std::string mode);
    virtual ClientResult<ArtifactPayload> thumbnail(std::string momentID, std::optional<std::int64_t> maxEdge);
    virtual ClientResult<OcrEvidence> evidenceOcr(std::string momentID);
    // One moment with its text (`moment_get`).
    virtual ClientResult<RecallMoment> moment(std::string momentID);
};

class VantorelDaemonServing : public VantorelChatServing, public RecallDaemonServing {
public:
    virtual ClientResult<DaemonStatus> status() = 0;
    virtual ClientResult<RecordStartResult> recordStart() = 0;
    virtual ClientResult<RecordStopResult> recordStop(std::optional<std::string> reason) = 0;
    virtual ClientResult<CapturePauseResult> setCapturePaused(bool paused, std::optional<std::string> reason);
    virtual ClientResult<std::vector<RecallSearchHit>> search(std::string query, std::int64_t limit) = 0;
    virtual ClientResult<AskAnswer> ask(std::string question, std::optional<std::int64_t> fromMs,
                                        std::optional<std::int64_t> toMs) = 0;
    virtual ClientResult<DaemonShutdownResult> shutdown() = 0;
    virtual ClientResult<ModelLibrary> modelLibrary() = 0;
    ClientResult<AppSettings> settings() override = 0;
    virtual ClientResult<AppSettings> updateSettings(SettingsUpdate update) = 0;
    virtual ClientResult<AppSettings> updateModelDownloadEndpoint(std::string endpoint);
    ClientResult<LlmEndpointStatus> probeLlm(std::optional<LlmProvider> provider,
                                             std::optional<std::string> baseUrl) override = 0;
    virtual ClientResult<ModelLibrary> startModelDownloads(std::vector<std::string> packIDs) = 0;
    virtual ClientResult<ModelLibrary> pauseModelDownloads() = 0;
    virtual ClientResult<ModelLibrary> resumeModelDownloads() = 0;
    virtual ClientResult<ModelLibrary> cancelModelDownloads() = 0;
    virtual ClientResult<ModelLibrary> cancelModelDownload(std::string packID);
    virtual ClientResult<ModelLibrary> removeModel(std::string packID);
    virtual ClientResult<std::vector<ModelJob>> jobs() = 0;
    virtual ClientResult<HistoryClearResult> clearHistory(HistoryScope scope) = 0;

    // updateSettings with recordAudio alone.
    ClientResult<AppSettings> updateRecordAudio(bool recordAudio);
};

}  // namespace vantorel::recall_client
