#include "vantorel/store/gop_segments.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "query.hpp"
#include "vantorel/common/try.hpp"

namespace vantorel::store {

StoreResult<std::uint64_t> GopSegments::cleanup_unreferenced_artifacts() {
    auto unreferenced = [&] {
        auto w = core_.writer();
        return query_rows(w.db(),
                          "SELECT id FROM artifacts WHERE content_type LIKE 'video/x-ivf%' "
                          "AND id NOT IN (SELECT artifact_id FROM gop_segments WHERE artifact_id IS NOT NULL)",
                          read_text0);
    }();
    if (!unreferenced) return std::unexpected(unreferenced.error());
    for (const std::string& id : *unreferenced) (void)artifacts_.remove(id);
    return unreferenced->size();
}

StoreResult<std::uint64_t> GopSegments::rollback_orphans() {
    std::vector<std::string> segment_artifacts;
    std::uint64_t rolled_back = 0;
    {
        auto w = core_.writer();
        Database& db = w.db();
        VANTOREL_TRY(transaction, Transaction::begin(db));
        VANTOREL_TRY(segments,
                     query_rows(db,
                                "SELECT id, artifact_id FROM gop_segments WHERE status IN ('writing', 'failed') "
                                "OR id IN (SELECT segment_id FROM gop_pack_jobs WHERE state IN ('pending', 'running') "
                                "AND segment_id IS NOT NULL)",
                                [](Statement& s) {
                                    return std::pair{s.text(0), s.optional_text(1)};
                                }));
        for (const auto& [segment_id, artifact_id] : segments) {
            for (const char* sql :
                 {"UPDATE moments SET gop_segment_id = NULL, gop_index = NULL WHERE gop_segment_id = ?1",
                  "DELETE FROM gop_frames WHERE segment_id = ?1",
                  "UPDATE gop_pack_jobs SET segment_id = NULL WHERE segment_id = ?1",
                  "DELETE FROM gop_segments WHERE id = ?1"}) {
                VANTOREL_TRY_VOID(execute(db, sql, segment_id));
            }
            if (artifact_id) {
                VANTOREL_TRY_VOID(execute(db, "DELETE FROM artifacts WHERE id = ?1", *artifact_id));
                segment_artifacts.push_back(*artifact_id);
            }
        }
        const std::int64_t now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        VANTOREL_TRY_VOID(execute(db,
                                  "UPDATE gop_pack_jobs SET state = 'failed', error = COALESCE(error, 'orphaned by "
                                  "process restart'), updated_at_ms = ?1 WHERE state IN ('pending', 'running')",
                                  now_ms));
        VANTOREL_TRY_VOID(transaction.commit());
        rolled_back = segments.size();
    }
    artifacts_.remove_files(segment_artifacts);
    return rolled_back;
}

}  // namespace vantorel::store
