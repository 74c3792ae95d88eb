// The vault's searchable text: evidence rows with their full-text index rows, window titles
// seen on screen, full-text search ranked by bm25, and semantic search over stored embeddings.
// Threading: safe from any thread; every call blocks. Searches read on pooled read-only
// connections, so a long scan never holds up capture writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/activity/activity_context.hpp"
#include "vantorel/store/search/search_hit.hpp"

namespace vantorel::store {

class VaultCore;

inline constexpr std::string_view kWindowEvidenceSource = "window";
// A window title is stored once for the moments of a session that show it within this time of
// the moment it was stored on.
inline constexpr std::int64_t kWindowTitleRepeatMs = 600'000;

// The evidence text of a window: the trimmed title, and the trimmed address on a line below;
// nothing without a title.
std::optional<std::string> window_evidence_text(const ActivityContext& context);

// One row of text evidence as it is stored; `text` is the text as received.
struct TextEvidence {
    std::string session_id;
    std::optional<std::string> moment_id;
    std::optional<std::string> audio_segment_id;
    std::string source;
    std::string text;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;
    std::string model_version;
    std::optional<std::string> layout_json;
};

// Capture times from `from_ms` to `to_ms`, both included.
struct CaptureRange {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
};

class SearchIndex {
public:
    explicit SearchIndex(VaultCore& core) : core_(core) {}

    // The evidence row and its index row in one transaction; returns the new evidence id.
    StoreResult<std::string> insert_text_evidence(const TextEvidence& evidence);
    // Stores the window title (with its web address) unless the session already has the same
    // text from less than ten minutes before `captured_at_ms`; a blank title stores nothing.
    StoreResult<void> index_window_title(std::string_view session_id, std::string_view moment_id,
                                         std::int64_t captured_at_ms, const ActivityContext& context);

    // Best first; a query without a term gives no hits and reads nothing. With a range, the
    // best `limit` hits captured in it. Neither search returns what a clearing under way takes
    // (which may leave fewer than `limit` hits meanwhile), nor holds a clearing back: each leaves
    // the clearings' ranges out of what it found, and reads again when one was through meanwhile.
    StoreResult<std::vector<SearchHit>> search(std::string_view query, std::uint64_t limit,
                                               std::optional<CaptureRange> range = std::nullopt);
    // The evidence of `model_version` whose vector is at least kSemanticMinimumSimilarity
    // similar to `query`, in the order of sort_hits; with a range, only evidence started in it.
    StoreResult<std::vector<SearchHit>> semantic_search(std::span<const float> query, std::string_view model_version,
                                                        std::uint64_t limit,
                                                        std::optional<CaptureRange> range = std::nullopt);
    // Replaces any vector stored for the evidence.
    StoreResult<void> insert_embedding(std::string_view evidence_id, std::span<const float> vector,
                                       std::string_view model_version);

    // One lot of the index's upkeep: merges the segments of a level of the full-text index that
    // holds two or more, holding the writer for the lot alone. A deletion looks for each of its
    // words in every segment, so one that takes its words out of the pages at once (a history
    // clearing) costs what its rows hold only while the index has few. Whether the lot merged
    // anything: none once every level holds at most one segment.
    StoreResult<bool> merge_segments();

    // Called by each search once it has read its hits, before it leaves out what clearings take:
    // tests run a clearing there. Set before the vault is shared.
    void set_after_reading(std::function<void()> hook) { after_reading_ = std::move(hook); }

private:
    // The hits `read` finds on a read connection, less those of the ranges a clearing under way
    // takes; read again while a clearing was through as they were read.
    template <class Read>
    StoreResult<std::vector<SearchHit>> without_withheld(Read read);

    VaultCore& core_;
    std::function<void()> after_reading_;
};

}  // namespace vantorel::store
