#include "vantorel/recall_client/daemon_services.hpp"

#include <algorithm>

namespace vantorel::recall_client {
namespace {

std::unexpected<ClientError> refused(std::string_view text) {
    return std::unexpected(ClientError(DaemonClientError::rejected(std::string(text))));
}

constexpr std::string_view kChatUnavailable = "chat is not available";

}  // namespace

ClientResult<std::vector<Conversation>> VantorelChatServing::chatList() {
    return refused(kChatUnavailable);
}

ClientResult<std::vector<ConversationMessage>> VantorelChatServing::chatHistory(std::string) {
    return refused(kChatUnavailable);
}

ClientResult<void> VantorelChatServing::chatDelete(std::string) {
    return refused(kChatUnavailable);
}

ClientResult<ChatReply> VantorelChatServing::chatSend(std::optional<std::string>, std::string) {
    return refused(kChatUnavailable);
}

ChatStream VantorelChatServing::chatStream(std::optional<std::string>, std::string) {
    return ChatStream::failed(DaemonClientError::rejected(std::string(kChatUnavailable)));
}

ClientResult<void> VantorelChatServing::chatAbort(std::string) {
    return refused(kChatUnavailable);
}

ClientResult<AppSettings> VantorelChatServing::settings() {
    return refused(kChatUnavailable);
}

ClientResult<LlmEndpointStatus> VantorelChatServing::probeLlm(std::optional<LlmProvider>, std::optional<std::string>) {
    return refused(kChatUnavailable);
}

namespace {

// The newest `limit` of the moments before `before`, in the daemon's order.
std::vector<RecallMoment> window_of(std::vector<RecallMoment> moments, const std::optional<RecallTimelineKey>& before,
                                    std::optional<std::int64_t> limit) {
    if (before) std::erase_if(moments, [&](const RecallMoment& m) { return !liesBefore(m, *before); });
    if (limit && static_cast<std::int64_t>(moments.size()) > *limit) {
        moments.erase(moments.begin(), moments.end() - std::max<std::int64_t>(*limit, 0));
    }
    return moments;
}

}  // namespace

ClientResult<TimelineMoments> RecallDaemonServing::timelineWithoutText(TimelineWindow window) {
    auto moments = timeline();
    if (!moments) return std::unexpected(std::move(moments.error()));
    return TimelineMoments(window_of(std::move(*moments), window.before, window.limit));
}

ClientResult<TimelineMoments> RecallDaemonServing::timelineWithoutText(std::int64_t sinceMs,
                                                                       std::optional<std::int64_t> limit) {
    auto moments = timeline(sinceMs);
    if (!moments) return std::unexpected(std::move(moments.error()));
    return TimelineMoments(window_of(std::move(*moments), std::nullopt, limit));
}

ClientResult<DaySummary> RecallDaemonServing::daySummary(std::int64_t) {
    return DaySummary{};
}

ClientResult<SummaryHistoryPage> RecallDaemonServing::summaryHistory(std::optional<std::int64_t>, std::int64_t) {
    return SummaryHistoryPage{};
}

ClientResult<SlotSummaryExport> RecallDaemonServing::slotSummaryExport(std::int64_t) {
    return refused("summary export is not available");
}

ClientResult<ArtifactPayload> RecallDaemonServing::gopSegment(std::string) {
    return refused("gop segment reads are not available");
}

ClientResult<ArtifactPayload> RecallDaemonServing::gopFrame(std::string, std::uint16_t, std::string) {
    return refused("gop frame reads are not available");
}

ClientResult<ArtifactPayload> RecallDaemonServing::thumbnail(std::string, std::optional<std::int64_t>) {
    return refused("thumbnail reads are not available");
}

ClientResult<OcrEvidence> RecallDaemonServing::evidenceOcr(std::string) {
    return refused("ocr evidence is not available");
}

ClientResult<RecallMoment> RecallDaemonServing::moment(std::string) {
    return refused("moment reads are not available");
}

ClientResult<CapturePauseResult> VantorelDaemonServing::setCapturePaused(bool, std::optional<std::string>) {
    return refused("capture pause is not available");
}

ClientResult<AppSettings> VantorelDaemonServing::updateModelDownloadEndpoint(std::string) {
    return refused("changing the download endpoint is not available");
}

ClientResult<ModelLibrary> VantorelDaemonServing::cancelModelDownload(std::string) {
    return refused("cancelling one download is not available");
}

ClientResult<ModelLibrary> VantorelDaemonServing::removeModel(std::string) {
    return refused("model removal is not available");
}

ClientResult<AppSettings> VantorelDaemonServing::updateRecordAudio(bool recordAudio) {
    return updateSettings(SettingsUpdate{.recordAudio = recordAudio});
}

}  // namespace vantorel::recall_client
