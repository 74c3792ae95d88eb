#include "vantorel/recall_client/recall_records.hpp"

#include "field_codec.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::recall_client {
namespace detail {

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
    return moment.image_artifact_id.value_or(moment.id);
}

}  // namespace

std::string displayCacheKey(const RecallMoment& moment) {
    return still_key(moment, "gop:", moment.gop ? moment.gop->index : 0);
}

std::string previewCacheKey(const RecallMoment& moment) {
    return still_key(moment, "gop-poster:", moment.gop ? moment.gop->keyframe_index : 0);
}

bool hasVisibleTranscript(const RecallMoment& moment) {
    // White_Space is exactly the separators (category Z) plus U+0009..U+000D and U+0085.
    return moment.transcript_text && !common::trim_white_space(*moment.transcript_text).empty();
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
