// Reply data of records as compact text written straight from the record: the same bytes as
// the record's generic value written compactly, for listings too long to build a generic
// value per record first, and for replies whose cost is mostly their building (a search's hits).
// Threading: pure functions, safe from any thread.
#pragma once

#include <span>
#include <string>

#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {

void append_compact_json(std::string& out, const Moment& record);
// The hits as one array.
void append_compact_json(std::string& out, std::span<const SearchHit> records);

}  // namespace vantorel::protocol
