#include "vantorel/recall_client/recall_records.hpp"

#include <algorithm>

#include "field_codec.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::recall_client {
namespace detail {

template <>
struct RecordFields<RecallMoment> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"id", &RecallMoment::id},
            Required{"session_id", &RecallMoment::sessionId},
            Required{"captured_at_ms", &RecallMoment::capturedAtMs},
            Optional{"image_artifact_id", &RecallMoment::imageArtifactId},
            Defaulted{"is_favorite", &RecallMoment::isFavorite, false},
            Optional{"gop", &RecallMoment::gop},
            Defaulted{"still_origin", &RecallMoment::stillOrigin, std::string("capture")},
            Optional{"ocr_text", &RecallMoment::ocrText},
            Optional{"transcript_text", &RecallMoment::transcriptText},
            Optional{"audio_artifact_id", &RecallMoment::audioArtifactId},
            Optional{"audio_started_at_ms", &RecallMoment::audioStartedAtMs},
            Optional{"accessibility_artifact_id", &RecallMoment::accessibilityArtifactId},
            Optional{"application_name", &RecallMoment::applicationName},
            Optional{"bundle_identifier", &RecallMoment::bundleIdentifier},
            Optional{"window_title", &RecallMoment::windowTitle},
            Optional{"url", &RecallMoment::url},
            Optional{"document", &RecallMoment::document},
        };
        return list;
    }
};

template <>
struct RecordFields<ArtifactMeta> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"id", &ArtifactMeta::id},
            Required{"content_type", &ArtifactMeta::contentType},
            Required{"byte_length", &ArtifactMeta::byteLength},
        };
        return list;
    }
};

template <>
struct RecordFields<HistoryClearResult> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"deleted", &HistoryClearResult::deleted},
            Optional{"scope", &HistoryClearResult::scope},
        };
        return list;
    }
};

}  // namespace detail

namespace {

std::string still_key(const RecallMoment& moment, std::string_view packed_prefix, std::uint16_t frame) {
    if (moment.gop) return fmt::format("{}{}#{}", packed_prefix, moment.gop->segment_id, frame);
    return moment.imageArtifactId.value_or(moment.id);
}

}  // namespace

std::string RecallMoment::displayCacheKey() const {
    return still_key(*this, "gop:", gop ? gop->index : 0);
}

std::string RecallMoment::previewCacheKey() const {
    return still_key(*this, "gop-poster:", gop ? gop->keyframe_index : 0);
}

bool RecallMoment::hasVisibleTranscript() const {
    // White_Space is exactly the separators (category Z) plus U+0009..U+000D and U+0085.
    return transcriptText && !common::trim_white_space(*transcriptText).empty();
}

bool ArtifactPayload::operator==(const ArtifactPayload& other) const {
    return id == other.id && contentType == other.contentType && std::ranges::equal(bytes.span(), other.bytes.span());
}

std::string searchHitId(const RecallSearchHit& hit) {
    return hit.moment_id + ":" + hit.source;
}

std::string citationId(const AskCitation& citation) {
    return fmt::format("{}:{}", citation.moment_id, citation.captured_at_ms);
}

RecallSearchHit asSearchHit(const AskCitation& citation) {
    return RecallSearchHit{citation.moment_id, "", citation.captured_at_ms, "ask", citation.excerpt, 1.0F};
}

VANTOREL_RECALL_RECORD_JSON(RecallSession);
VANTOREL_RECALL_RECORD_JSON(RecallGopRef);
VANTOREL_RECALL_RECORD_JSON(RecallMoment);
VANTOREL_RECALL_RECORD_JSON(ArtifactMeta);
VANTOREL_RECALL_RECORD_JSON(OcrRegion);
VANTOREL_RECALL_RECORD_JSON(OcrEvidence);
VANTOREL_RECALL_RECORD_JSON(RecallSearchHit);
VANTOREL_RECALL_RECORD_JSON(AskCitation);
VANTOREL_RECALL_RECORD_JSON(AskAnswer);
VANTOREL_RECALL_RECORD_JSON(HistoryClearResult);
VANTOREL_RECALL_RECORD_JSON(HistoryScope);

}  // namespace vantorel::recall_client
