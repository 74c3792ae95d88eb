// The typed form of one control-socket request line: a closed set of 53 request types,
// each either a unit type or a record of the fields the client sent, with every default
// already applied. Lines become requests through decode_request_line (request_decoder.hpp).
// The initial values of `SummaryHistory::limit`, `EvidenceAx::digest_only`, the timeline
// reads' `without_text`, the `limit` of `ActivitySpans` and `MemoriesList` and
// `DownloadModels::pack_ids` are the defaults that a line leaving those members out gets.
// Threading: plain values; a Request may be moved to any thread. A Request is move-only
// because `UpdateSettings` may carry the remote-model API key in a wiped buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::protocol {

// How much of a stored video segment a `read_gop_frame` request asks for.
enum class GopReadMode : std::uint8_t {
    // The segment's keyframe alone.
    Poster,
    // Every frame from the keyframe up to and including the requested index.
    Exact,
};

// How much history a `clear_history` request clears.
enum class HistoryScope : std::uint8_t { LastHour, Today, All };

// "last_hour", "today" or "all": the name a reply writes for the scope.
[[nodiscard]] std::string_view history_scope_name(HistoryScope scope) noexcept;

struct Request {
    struct Ping {
        bool operator==(const Ping&) const = default;
    };
    struct Status {
        bool operator==(const Status&) const = default;
    };
    struct RecordStart {
        bool operator==(const RecordStart&) const = default;
    };
    struct RecordStop {
        std::optional<std::string> reason;
        bool operator==(const RecordStop&) const = default;
    };
    struct CaptureSetPaused {
        bool paused = false;
        std::optional<std::string> reason;
        bool operator==(const CaptureSetPaused&) const = default;
    };
    struct SessionsList {
        bool operator==(const SessionsList&) const = default;
    };
    // `without_text`: the moments come without `ocr_text` and `transcript_text` (false when left
    // out), so that a whole vault's timeline stays small. `limit`: only the newest that many of
    // the moments asked for, so that no reply grows with the vault; `before_ms` and `before_id`
    // then page back: only moments that lie before that place in timeline order (capture time,
    // then id; without `before_id`, those captured before `before_ms`). Left out, every moment.
    struct TimelineList {
        bool without_text = false;
        std::optional<std::uint64_t> limit;
        std::optional<std::int64_t> before_ms;
        std::optional<std::string> before_id;
        bool operator==(const TimelineList&) const = default;
    };
    struct TimelineSince {
        std::int64_t since_ms = 0;
        bool without_text = false;
        std::optional<std::uint64_t> limit;
        bool operator==(const TimelineSince&) const = default;
    };
    struct MomentsList {
        std::string session_id;
        bool operator==(const MomentsList&) const = default;
    };
    struct RecallWindow {
        std::string session_id;
        std::int64_t center_ms = 0;
        std::uint64_t limit = 0;
        bool operator==(const RecallWindow&) const = default;
    };
    struct ReadArtifact {
        std::string artifact_id;
        bool operator==(const ReadArtifact&) const = default;
    };
    struct ReadGopSegment {
        std::string segment_id;
        bool operator==(const ReadGopSegment&) const = default;
    };
    struct ReadGopFrame {
        std::string segment_id;
        std::uint16_t index = 0;
        GopReadMode mode = GopReadMode::Poster;
        bool operator==(const ReadGopFrame&) const = default;
    };
    struct ReadThumbnail {
        std::string moment_id;
        std::optional<std::uint32_t> max_edge;
        bool operator==(const ReadThumbnail&) const = default;
    };
    struct PackStatus {
        bool operator==(const PackStatus&) const = default;
    };
    struct GopShow {
        std::string segment_id;
        bool operator==(const GopShow&) const = default;
    };
    struct FavoriteSet {
        std::string moment_id;
        bool favorite = false;
        bool operator==(const FavoriteSet&) const = default;
    };
    struct Search {
        std::string query;
        std::uint64_t limit = 0;
        std::optional<std::int64_t> from_ms;
        std::optional<std::int64_t> to_ms;
        bool operator==(const Search&) const = default;
    };
    struct MomentGet {
        std::string moment_id;
        bool operator==(const MomentGet&) const = default;
    };
    struct MomentAt {
        std::int64_t at_ms = 0;
        bool operator==(const MomentAt&) const = default;
    };
    struct SlotCard {
        std::int64_t at_ms = 0;
        bool operator==(const SlotCard&) const = default;
    };
    struct SlotPrompt {
        std::int64_t at_ms = 0;
        bool operator==(const SlotPrompt&) const = default;
    };
    struct SlotSummarize {
        std::int64_t at_ms = 0;
        bool operator==(const SlotSummarize&) const = default;
    };
    struct SlotBackfill {
        std::int64_t days = 0;
        bool operator==(const SlotBackfill&) const = default;
    };
    struct SlotSummaryExport {
        std::int64_t at_ms = 0;
        bool operator==(const SlotSummaryExport&) const = default;
    };
    struct DaySummary {
        std::int64_t day_ms = 0;
        bool operator==(const DaySummary&) const = default;
    };
    struct SummaryHistory {
        std::optional<std::int64_t> before_ms;
        std::uint64_t limit = 7;
        bool operator==(const SummaryHistory&) const = default;
    };
    struct EvidenceOcr {
        std::string moment_id;
        bool operator==(const EvidenceOcr&) const = default;
    };
    struct EvidenceAx {
        std::string moment_id;
        bool digest_only = true;
        bool operator==(const EvidenceAx&) const = default;
    };
    struct ActivitySpans {
        std::int64_t from_ms = 0;
        std::int64_t to_ms = 0;
        std::uint64_t limit = 100;
        bool operator==(const ActivitySpans&) const = default;
    };
    struct ModelsStatus {
        bool operator==(const ModelsStatus&) const = default;
    };
    struct JobsList {
        bool operator==(const JobsList&) const = default;
    };
    struct JobRetry {
        std::string job_id;
        bool operator==(const JobRetry&) const = default;
    };
    struct Summarize {
        std::string session_id;
        bool operator==(const Summarize&) const = default;
    };
    struct Ask {
        std::string question;
        std::optional<std::int64_t> from_ms;
        std::optional<std::int64_t> to_ms;
        bool operator==(const Ask&) const = default;
    };
    struct ChatSend {
        std::optional<std::string> conversation_id;
        std::string message;
        bool operator==(const ChatSend&) const = default;
    };
    struct ChatStream {
        std::optional<std::string> conversation_id;
        std::string message;
        bool operator==(const ChatStream&) const = default;
    };
    struct ChatAbort {
        std::string conversation_id;
        bool operator==(const ChatAbort&) const = default;
    };
    // At most a page of conversations, the most recently updated first (then by id, down);
    // `before_ms` and `before_id` page on: only the conversations after that place (without
    // `before_id`, those updated before `before_ms`). Left out, the newest page.
    struct ChatList {
        std::optional<std::int64_t> before_ms;
        std::optional<std::string> before_id;
        bool operator==(const ChatList&) const = default;
    };
    struct ChatHistory {
        std::string conversation_id;
        bool operator==(const ChatHistory&) const = default;
    };
    struct ChatDelete {
        std::string conversation_id;
        bool operator==(const ChatDelete&) const = default;
    };
    struct Settings {
        bool operator==(const Settings&) const = default;
    };
    // Every field is a setting to change; an absent one is left as it is.
    struct UpdateSettings {
        std::optional<bool> record_audio;
        std::optional<std::string> ui_language;
        std::optional<std::string> summary_language;
        std::optional<std::uint64_t> storage_limit_bytes;
        // Each kind's list under the kind's stored key.
        common::ExclusionChanges exclusions;
        std::optional<LlmProvider> llm_provider;
        std::optional<std::string> llm_base_url;
        std::optional<std::string> llm_model;
        // Present and empty is a given, empty key, unlike absent.
        std::optional<common::SecureString> llm_api_key;
        std::optional<std::string> model_download_endpoint;
        bool operator==(const UpdateSettings&) const = default;
    };
    struct LlmProbe {
        std::optional<LlmProvider> provider;
        std::optional<std::string> base_url;
        bool operator==(const LlmProbe&) const = default;
    };
    struct ClearHistory {
        HistoryScope scope = HistoryScope::LastHour;
        bool operator==(const ClearHistory&) const = default;
    };
    struct MemoriesList {
        std::int64_t from_ms = 0;
        std::int64_t to_ms = 0;
        std::uint64_t limit = 40;
        bool operator==(const MemoriesList&) const = default;
    };
    // Both members may be given; the dispatcher decides what they mean together.
    struct DownloadModels {
        std::optional<std::string> pack_id;
        std::vector<std::string> pack_ids;
        bool operator==(const DownloadModels&) const = default;
    };
    struct PauseModelDownloads {
        bool operator==(const PauseModelDownloads&) const = default;
    };
    struct ResumeModelDownloads {
        bool operator==(const ResumeModelDownloads&) const = default;
    };
    struct CancelModelDownloads {
        bool operator==(const CancelModelDownloads&) const = default;
    };
    struct CancelModelDownload {
        std::string pack_id;
        bool operator==(const CancelModelDownload&) const = default;
    };
    struct RemoveModel {
        std::string pack_id;
        bool operator==(const RemoveModel&) const = default;
    };
    struct Shutdown {
        bool operator==(const Shutdown&) const = default;
    };

    // The alternatives stand in the protocol's declaration order; the array form of a line
    // and the list in the message for an unknown type follow it.
    using Body = std::variant<Ping, Status, RecordStart, RecordStop, CaptureSetPaused, SessionsList, TimelineList,
                              TimelineSince, MomentsList, RecallWindow, ReadArtifact, ReadGopSegment, ReadGopFrame,
                              ReadThumbnail, PackStatus, GopShow, FavoriteSet, Search, MomentGet, MomentAt, SlotCard,
                              SlotPrompt, SlotSummarize, SlotBackfill, SlotSummaryExport, DaySummary, SummaryHistory,
                              EvidenceOcr, EvidenceAx, ActivitySpans, ModelsStatus, JobsList, JobRetry, Summarize, Ask,
                              ChatSend, ChatStream, ChatAbort, ChatList, ChatHistory, ChatDelete, Settings,
                              UpdateSettings, LlmProbe, ClearHistory, MemoriesList, DownloadModels, PauseModelDownloads,
                              ResumeModelDownloads, CancelModelDownloads, CancelModelDownload, RemoveModel, Shutdown>;

    Body body;

    bool operator==(const Request&) const = default;
};

// The value of "type" that names the request's type, e.g. "read_gop_frame".
[[nodiscard]] std::string_view wire_name(const Request& request) noexcept;

}  // namespace vantorel::protocol
