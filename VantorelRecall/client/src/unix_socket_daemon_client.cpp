#include "vantorel/recall_client/unix_socket_daemon_client.hpp"

#include <type_traits>
#include <unordered_set>

#include "envelope.hpp"
#include "list_reply.hpp"
#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::recall_client {
namespace {

WireRequest typed(std::string_view type) {
    return WireRequest(std::string(type));
}

template <class T>
constexpr bool is_list = false;
template <class T>
constexpr bool is_list<std::vector<T>> = true;
// A conversation's history, which hundreds of long turns with their evidence make longer than
// one record's reply line, is read with a listing's bound.
template <class T>
constexpr std::size_t max_reply_line_bytes =
    std::is_same_v<T, ChatThread> ? contract::kMaxListReplyLineBytes : UnixLineTransport::kMaxReplyLineBytes;

// The reply line of one line exchange. A reply decoded element by element as it is read (a
// listing) may be longer than one decoded whole.
ClientResult<std::string> exchange_line(ExchangesInFlight& inFlight, const std::string& path,
                                        const WireRequest& request, std::size_t max_line_bytes,
                                        double timeout_seconds) {
    auto line = request.encodeLine();
    if (!line) return std::unexpected(std::move(line.error()));
    return UnixLineTransport::exchange(inFlight, path, line->view(), timeout_seconds, max_line_bytes);
}

// The envelope's data of one line exchange, or nothing when a success reply has none.
ClientResult<std::optional<nlohmann::json>> exchange_data(
    ExchangesInFlight& inFlight, const std::string& path, const WireRequest& request, double timeout_seconds,
    std::size_t max_line_bytes = UnixLineTransport::kMaxReplyLineBytes) {
    auto reply = exchange_line(inFlight, path, request, max_line_bytes, timeout_seconds);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = detail::decode_envelope(*reply);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return detail::accepted_data(std::move(*envelope));
}

}  // namespace

UnixSocketDaemonClient::UnixSocketDaemonClient(std::string socketPath, std::shared_ptr<ExchangesInFlight> inFlight,
                                               ClientDeadlines deadlines)
    : socketPath_(std::move(socketPath)), inFlight_(std::move(inFlight)), deadlines_(deadlines) {}

UnixSocketDaemonClient::UnixSocketDaemonClient(std::string socketPath, ClientDeadlines deadlines)
    : UnixSocketDaemonClient(std::move(socketPath), std::make_shared<ExchangesInFlight>(), deadlines) {}

template <class Record>
ClientResult<Record> UnixSocketDaemonClient::request(const WireRequest& wire) const {
    return requestWithin<Record>(wire, deadlines_.replySeconds);
}

template <class Record>
ClientResult<Record> UnixSocketDaemonClient::requestWithin(const WireRequest& request, double timeoutSeconds) const {
    // A list, a timeline of any length among them, is decoded as it is read.
    if constexpr (is_list<Record>) {
        auto line = exchange_line(*inFlight_, socketPath_, request, contract::kMaxListReplyLineBytes, timeoutSeconds);
        if (!line) return std::unexpected(std::move(line.error()));
        return detail::decode_list_reply<typename Record::value_type>(*line);
    } else {
        auto data = exchange_data(*inFlight_, socketPath_, request, timeoutSeconds, max_reply_line_bytes<Record>);
        if (!data) return std::unexpected(std::move(data.error()));
        if (!*data) return std::unexpected(DaemonClientError::missingData());
        auto record = decodeRecord<Record>(**data);
        if (!record) return std::unexpected(std::move(record.error()));
        return std::move(*record);
    }
}

ClientResult<void> UnixSocketDaemonClient::requestWithoutData(const WireRequest& request) const {
    auto data = exchange_data(*inFlight_, socketPath_, request, deadlines_.replySeconds);
    if (!data) return std::unexpected(std::move(data.error()));
    return {};
}

ClientResult<ArtifactPayload> UnixSocketDaemonClient::framed(const WireRequest& request) const {
    auto line = request.encodeLine();
    if (!line) return std::unexpected(std::move(line.error()));
    return UnixLineTransport::exchangeArtifact(*inFlight_, socketPath_, line->view(), deadlines_.replySeconds);
}

ClientResult<std::vector<RecallSession>> UnixSocketDaemonClient::sessions() {
    return request<std::vector<RecallSession>>(typed("sessions_list"));
}

ClientResult<std::vector<RecallMoment>> UnixSocketDaemonClient::timeline() {
    return request<std::vector<RecallMoment>>(typed("timeline_list"));
}

ClientResult<std::vector<RecallMoment>> UnixSocketDaemonClient::timeline(std::int64_t sinceMs) {
    auto wire = typed("timeline_since");
    wire.sinceMs = sinceMs;
    return request<std::vector<RecallMoment>>(wire);
}

ClientResult<TimelineMoments> UnixSocketDaemonClient::timelineWithoutText(TimelineWindow window) {
    auto wire = typed("timeline_list");
    wire.withoutText = true;
    wire.limit = window.limit;
    if (window.before) {
        wire.beforeMs = window.before->capturedAtMs;
        wire.beforeID = std::move(window.before->id);
    }
    return compactTimeline(wire);
}

ClientResult<TimelineMoments> UnixSocketDaemonClient::timelineWithoutText(std::int64_t sinceMs,
                                                                          std::optional<std::int64_t> limit) {
    auto wire = typed("timeline_since");
    wire.sinceMs = sinceMs;
    wire.withoutText = true;
    wire.limit = limit;
    return compactTimeline(wire);
}

ClientResult<TimelineMoments> UnixSocketDaemonClient::compactTimeline(const WireRequest& request) const {
    auto line =
        exchange_line(*inFlight_, socketPath_, request, contract::kMaxListReplyLineBytes, deadlines_.replySeconds);
    if (!line) return std::unexpected(std::move(line.error()));
    // Each moment goes into the compact form as it is decoded: a page is never held as records.
    return detail::decode_list_reply<RecallMoment, TimelineMoments>(*line);
}

ClientResult<DaemonStatus> UnixSocketDaemonClient::status() {
    return request<DaemonStatus>(typed("status"));
}

ClientResult<RecordStartResult> UnixSocketDaemonClient::recordStart() {
    return request<RecordStartResult>(typed("record_start"));
}

ClientResult<RecordStopResult> UnixSocketDaemonClient::recordStop(std::optional<std::string> reason) {
    auto wire = typed("record_stop");
    wire.reason = std::move(reason);
    return request<RecordStopResult>(wire);
}

ClientResult<CapturePauseResult> UnixSocketDaemonClient::setCapturePaused(bool paused,
                                                                          std::optional<std::string> reason) {
    auto wire = typed("capture_set_paused");
    wire.paused = paused;
    wire.reason = std::move(reason);
    return request<CapturePauseResult>(wire);
}

ClientResult<DaemonShutdownResult> UnixSocketDaemonClient::shutdown() {
    return request<DaemonShutdownResult>(typed("shutdown"));
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::modelLibrary() {
    return request<ModelLibrary>(typed("models_status"));
}

ClientResult<AppSettings> UnixSocketDaemonClient::settings() {
    return request<AppSettings>(typed("settings"));
}

ClientResult<AppSettings> UnixSocketDaemonClient::updateSettings(SettingsUpdate update) {
    auto wire = typed("update_settings");
    wire.recordAudio = update.recordAudio;
    wire.exclusions = std::move(update.exclusions);
    if (update.llmProvider) wire.llmProvider = std::string(rawValue(*update.llmProvider));
    wire.llmBaseUrl = std::move(update.llmBaseUrl);
    wire.llmModel = std::move(update.llmModel);
    wire.llmApiKey = std::move(update.llmApiKey);
    wire.storageLimitBytes = update.storageLimitBytes;
    wire.uiLanguage = std::move(update.uiLanguage);
    wire.summaryLanguage = std::move(update.summaryLanguage);
    return request<AppSettings>(wire);
}

ClientResult<AppSettings> UnixSocketDaemonClient::updateModelDownloadEndpoint(std::string endpoint) {
    auto wire = typed("update_settings");
    wire.modelDownloadEndpoint = std::move(endpoint);
    return request<AppSettings>(wire);
}

ClientResult<LlmEndpointStatus> UnixSocketDaemonClient::probeLlm(std::optional<LlmProvider> provider,
                                                                 std::optional<std::string> baseUrl) {
    auto wire = typed("llm_probe");
    if (provider) wire.provider = std::string(rawValue(*provider));
    wire.baseUrl = std::move(baseUrl);
    return request<LlmEndpointStatus>(wire);
}

ClientResult<HistoryClearResult> UnixSocketDaemonClient::clearHistory(HistoryScope scope) {
    auto wire = typed("clear_history");
    wire.historyScope = std::string(rawValue(scope));
    return requestWithin<HistoryClearResult>(wire, UnixLineTransport::kHistoryClearTimeoutSeconds);
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::startModelDownloads(std::vector<std::string> packIDs) {
    auto wire = typed("download_models");
    wire.packIDs = std::move(packIDs);
    return request<ModelLibrary>(wire);
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::pauseModelDownloads() {
    return request<ModelLibrary>(typed("pause_model_downloads"));
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::resumeModelDownloads() {
    return request<ModelLibrary>(typed("resume_model_downloads"));
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::cancelModelDownloads() {
    return request<ModelLibrary>(typed("cancel_model_downloads"));
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::cancelModelDownload(std::string packID) {
    auto wire = typed("cancel_model_download");
    wire.packID = std::move(packID);
    return request<ModelLibrary>(wire);
}

ClientResult<ModelLibrary> UnixSocketDaemonClient::removeModel(std::string packID) {
    auto wire = typed("remove_model");
    wire.packID = std::move(packID);
    return request<ModelLibrary>(wire);
}

ClientResult<std::vector<ModelJob>> UnixSocketDaemonClient::jobs() {
    return request<std::vector<ModelJob>>(typed("jobs_list"));
}

ClientResult<std::vector<RecallSearchHit>> UnixSocketDaemonClient::search(std::string query, std::int64_t limit) {
    auto wire = typed("search");
    wire.query = std::move(query);
    wire.limit = limit;
    return request<std::vector<RecallSearchHit>>(wire);
}

ClientResult<AskAnswer> UnixSocketDaemonClient::ask(std::string question, std::optional<std::int64_t> fromMs,
                                                    std::optional<std::int64_t> toMs) {
    auto wire = typed("ask");
    wire.question = std::move(question);
    wire.fromMs = fromMs;
    wire.toMs = toMs;
    return request<AskAnswer>(wire);
}

// The daemon lists a page of conversations at a time: the pages are read on from the last
// conversation of each until one comes back short. A daemon that does not page answers the first
// page again, which brings nothing new and ends the reading.
ClientResult<std::vector<Conversation>> UnixSocketDaemonClient::chatList() {
    std::vector<Conversation> listed;
    std::unordered_set<std::string> seen;
    auto wire = typed("chat_list");
    for (;;) {
        auto payload = request<ChatListPayload>(wire);
        if (!payload) return std::unexpected(std::move(payload.error()));
        auto& page = payload->conversations;
        const bool full = page.size() >= contract::kChatListPageSize;
        const std::size_t before = listed.size();
        for (auto& conversation : page) {
            if (seen.insert(conversation.id).second) listed.push_back(std::move(conversation));
        }
        if (!full || listed.size() == before) return listed;
        wire.beforeMs = listed.back().updated_at_ms;
        wire.beforeID = listed.back().id;
    }
}

ClientResult<std::vector<ConversationMessage>> UnixSocketDaemonClient::chatHistory(std::string conversationID) {
    auto wire = typed("chat_history");
    wire.conversationID = std::move(conversationID);
    auto thread = request<ChatThread>(wire);
    if (!thread) return std::unexpected(std::move(thread.error()));
    return std::move(thread->messages);
}

ClientResult<void> UnixSocketDaemonClient::chatAbort(std::string conversationID) {
    auto wire = typed("chat_abort");
    wire.conversationID = std::move(conversationID);
    return requestWithoutData(wire);
}

ClientResult<void> UnixSocketDaemonClient::chatDelete(std::string conversationID) {
    auto wire = typed("chat_delete");
    wire.conversationID = std::move(conversationID);
    return requestWithoutData(wire);
}

ClientResult<ChatReply> UnixSocketDaemonClient::chatSend(std::optional<std::string> conversationID,
                                                         std::string message) {
    auto wire = typed("chat_send");
    wire.conversationID = std::move(conversationID);
    wire.message = std::move(message);
    return request<ChatReply>(wire);
}

ChatStream UnixSocketDaemonClient::chatStream(std::optional<std::string> conversationID, std::string message) {
    auto wire = typed("chat_stream");
    wire.conversationID = std::move(conversationID);
    wire.message = std::move(message);
    auto line = wire.encodeLine();
    if (!line) return ChatStream::failed(std::move(line.error()));
    return ChatStream::start(socketPath_, std::move(*line), deadlines_.chatPieceSeconds);
}

ClientResult<std::vector<RecallMoment>> UnixSocketDaemonClient::moments(std::string sessionID) {
    auto wire = typed("moments_list");
    wire.sessionID = std::move(sessionID);
    return request<std::vector<RecallMoment>>(wire);
}

ClientResult<DaySummary> UnixSocketDaemonClient::daySummary(std::int64_t dayMs) {
    auto wire = typed("day_summary");
    wire.dayMs = dayMs;
    return request<DaySummary>(wire);
}

ClientResult<SummaryHistoryPage> UnixSocketDaemonClient::summaryHistory(std::optional<std::int64_t> beforeMs,
                                                                        std::int64_t limit) {
    auto wire = typed("summary_history");
    wire.beforeMs = beforeMs;
    wire.limit = limit;
    return request<SummaryHistoryPage>(wire);
}

ClientResult<SlotSummaryExport> UnixSocketDaemonClient::slotSummaryExport(std::int64_t atMs) {
    auto wire = typed("slot_summary_export");
    wire.atMs = atMs;
    return request<SlotSummaryExport>(wire);
}

ClientResult<std::vector<RecallMoment>> UnixSocketDaemonClient::recallWindow(std::string sessionID,
                                                                             std::int64_t centerMs,
                                                                             std::int64_t limit) {
    auto wire = typed("recall_window");
    wire.sessionID = std::move(sessionID);
    wire.centerMs = centerMs;
    wire.limit = limit;
    return request<std::vector<RecallMoment>>(wire);
}

ClientResult<ArtifactPayload> UnixSocketDaemonClient::artifact(std::string id) {
    auto wire = typed("read_artifact");
    wire.artifactID = std::move(id);
    return framed(wire);
}

ClientResult<ArtifactPayload> UnixSocketDaemonClient::gopSegment(std::string id) {
    auto wire = typed("read_gop_segment");
    wire.segmentID = std::move(id);
    return framed(wire);
}

ClientResult<ArtifactPayload> UnixSocketDaemonClient::gopFrame(std::string segmentID, std::uint16_t index,
                                                               std::string mode) {
    auto wire = typed("read_gop_frame");
    wire.segmentID = std::move(segmentID);
    wire.gopIndex = index;
    wire.gopMode = std::move(mode);
    return framed(wire);
}

ClientResult<ArtifactPayload> UnixSocketDaemonClient::thumbnail(std::string momentID,
                                                                std::optional<std::int64_t> maxEdge) {
    auto wire = typed("read_thumbnail");
    wire.momentID = std::move(momentID);
    wire.maxEdge = maxEdge;
    return framed(wire);
}

ClientResult<OcrEvidence> UnixSocketDaemonClient::evidenceOcr(std::string momentID) {
    auto wire = typed("evidence_ocr");
    wire.momentID = std::move(momentID);
    return request<OcrEvidence>(wire);
}

ClientResult<RecallMoment> UnixSocketDaemonClient::moment(std::string momentID) {
    auto wire = typed("moment_get");
    wire.momentID = std::move(momentID);
    return request<RecallMoment>(wire);
}

}  // namespace vantorel::recall_client
