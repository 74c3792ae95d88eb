// The columns of a search hit read from an evidence row `te`, and their reader. Evidence without
// a moment of its own (speech) is shown at the latest moment of its session captured at or
// before it, the empty id when there is none.
#pragma once

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/search/search_hit.hpp"

// Five columns, for string-literal concatenation: moment, session, start, source, text.
#define VANTOREL_EVIDENCE_HIT_COLUMNS                                                                   \
    "COALESCE(te.moment_id, (SELECT m.id FROM moments m WHERE m.session_id = te.session_id "            \
    "AND m.captured_at_ms <= te.started_at_ms ORDER BY m.captured_at_ms DESC, m.id ASC LIMIT 1), ''), " \
    "te.session_id, te.started_at_ms, te.source, te.text"

namespace vantorel::store {

// The first five columns of the current row; the score is left 0.
inline SearchHit read_evidence_hit(Statement& s) {
    return {.moment_id = s.text(0),
            .session_id = s.text(1),
            .captured_at_ms = s.int64(2),
            .source = s.text(3),
            .text = s.text(4),
            .score = 0};
}

}  // namespace vantorel::store
