// The application's client of vantoreld: one call per control request. Each call builds its
// request, opens its own connection, gives the whole exchange at most its reply deadline, 30 seconds
// unless the client is made with another (a history clearing, which answers once its range is
// deleted, 30 minutes; a second once its exchanges' set is quit, see ExchangesInFlight::endForQuit),
// checks the envelope and decodes the reply into its record.
// A chat stream instead waits at most 6 minutes for each of its pieces.
// Nothing is clamped, defaulted, cached or retried, and nothing is logged. Threading: the only state is the socket
// path, the set its exchanges join and the deadlines, fixed at construction, so one client may be shared and called
// from several threads at once; every call blocks its thread for the exchange, so call from a worker thread, never from
// the interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/recall_client/client_deadlines.hpp"
#include "vantorel/recall_client/daemon_services.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/recall_client/wire_request.hpp"

namespace vantorel::recall_client {

class UnixSocketDaemonClient final : public VantorelDaemonServing {
public:
    static constexpr std::int64_t protocolVersion = contract::kProtocolVersion;

    // The path is used unchanged (VantorelSocketPath::clientDefault() for a client with no
    // supervisor's path). Its exchanges join `inFlight`, the application's, which its quit ends.
    UnixSocketDaemonClient(std::string socketPath, std::shared_ptr<ExchangesInFlight> inFlight,
                           ClientDeadlines deadlines = {});
    // A client in a set of its own, which no quit reaches: for tests and tools that never quit.
    explicit UnixSocketDaemonClient(std::string socketPath, ClientDeadlines deadlines = {});

    [[nodiscard]] const std::string& socketPath() const noexcept { return socketPath_; }

    ClientResult<std::vector<RecallSession>> sessions() override;
    ClientResult<std::vector<RecallMoment>> timeline() override;
    ClientResult<std::vector<RecallMoment>> timeline(std::int64_t sinceMs) override;
    ClientResult<TimelineMoments> timelineWithoutText(TimelineWindow window) override;
    ClientResult<TimelineMoments> timelineWithoutText(std::int64_t sinceMs, std::optional<std::int64_t> limit) override;
    ClientResult<DaemonStatus> status() override;
    ClientResult<RecordStartResult> recordStart() override;
    ClientResult<RecordStopResult> recordStop(std::optional<std::string> reason) override;
    ClientResult<CapturePauseResult> setCapturePaused(bool paused, std::optional<std::string> reason) override;
    ClientResult<DaemonShutdownResult> shutdown() override;
    ClientResult<ModelLibrary> modelLibrary() override;
    ClientResult<AppSettings> settings() override;
    ClientResult<AppSettings> updateSettings(SettingsUpdate update) override;
    ClientResult<AppSettings> updateModelDownloadEndpoint(std::string endpoint) override;
    ClientResult<LlmEndpointStatus> probeLlm(std::optional<LlmProvider> provider,
                                             std::optional<std::string> baseUrl) override;
    ClientResult<HistoryClearResult> clearHistory(HistoryScope scope) override;
    ClientResult<ModelLibrary> startModelDownloads(std::vector<std::string> packIDs) override;
    ClientResult<ModelLibrary> pauseModelDownloads() override;
    ClientResult<ModelLibrary> resumeModelDownloads() override;
    ClientResult<ModelLibrary> cancelModelDownloads() override;
    ClientResult<ModelLibrary> cancelModelDownload(std::string packID) override;
    ClientResult<ModelLibrary> removeModel(std::string packID) override;
    ClientResult<std::vector<ModelJob>> jobs() override;
    ClientResult<std::vector<RecallSearchHit>> search(std::string query, std::int64_t limit) override;
    ClientResult<AskAnswer> ask(std::string question, std::optional<std::int64_t> fromMs,
                                std::optional<std::int64_t> toMs) override;
    ClientResult<std::vector<Conversation>> chatList() override;
    ClientResult<std::vector<ConversationMessage>> chatHistory(std::string conversationID) override;
    ClientResult<void> chatAbort(std::string conversationID) override;
    ClientResult<void> chatDelete(std::string conversationID) override;
    ClientResult<ChatReply> chatSend(std::optional<std::string> conversationID, std::string message) override;
    ChatStream chatStream(std::optional<std::string> conversationID, std::string message) override;
    ClientResult<std::vector<RecallMoment>> moments(std::string sessionID) override;
    ClientResult<DaySummary> daySummary(std::int64_t dayMs) override;
    ClientResult<SummaryHistoryPage> summaryHistory(std::optional<std::int64_t> beforeMs, std::int64_t limit) override;
    ClientResult<SlotSummaryExport> slotSummaryExport(std::int64_t atMs) override;
    ClientResult<std::vector<RecallMoment>> recallWindow(std::string sessionID, std::int64_t centerMs,
                                                         std::int64_t limit) override;
    ClientResult<ArtifactPayload> artifact(std::string id) override;
    ClientResult<ArtifactPayload> gopSegment(std::string id) override;
    ClientResult<ArtifactPayload> gopFrame(std::string segmentID, std::uint16_t index, std::string mode) override;
    ClientResult<ArtifactPayload> thumbnail(std::string momentID, std::optional<std::int64_t> maxEdge) override;
    ClientResult<OcrEvidence> evidenceOcr(std::string momentID) override;
    ClientResult<RecallMoment> moment(std::string momentID) override;

private:
    // One line exchange whose data decodes as Record, given the reply deadline in all, or
    // `timeoutSeconds`.
    template <class Record>
    ClientResult<Record> request(const WireRequest& wire) const;
    template <class Record>
    ClientResult<Record> requestWithin(const WireRequest& request, double timeoutSeconds) const;
    // One line exchange whose data is a listing of moments, decoded into the compact form.
    ClientResult<TimelineMoments> compactTimeline(const WireRequest& request) const;
    // One line exchange whose reply carries nothing the application uses (data may be left out).
    ClientResult<void> requestWithoutData(const WireRequest& request) const;
    // One raw-byte exchange.
    ClientResult<ArtifactPayload> framed(const WireRequest& request) const;

    const std::string socketPath_;
    const std::shared_ptr<ExchangesInFlight> inFlight_;
    const ClientDeadlines deadlines_;
};

}  // namespace vantorel::recall_client
