// The one projection every query that returns whole moments selects (19 columns, fixed order)
// and its row reader, shared with the timeline listings. Pure; safe from any thread.
#pragma once

#include <string>

#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class Statement;

enum class GopSegmentColumn {
    // The segment id only while that segment is 'ready' (listings).
    ReadyOnly,
    // The moment's stored segment id, whatever the segment's status (single lookups).
    AsStored,
};

enum class MomentText {
    Included,
    // The OCR and transcript columns are null: the listing of a whole vault without its text.
    LeftOut,
};

// "SELECT <19 columns> FROM moments m <joins>"; callers append their WHERE, ORDER BY and LIMIT.
std::string moment_projection_sql(GopSegmentColumn segment_column, MomentText text = MomentText::Included);

StoreResult<Moment> moment_from_row(Statement& row);

}  // namespace vantorel::store
