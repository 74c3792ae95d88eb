// Reply data of records as compact text written straight from the record: the same bytes as
// the record's generic value written compactly, for listings too long to build a generic
// value per record first.
// Threading: pure functions, safe from any thread.
#pragma once

#include <string>

#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::protocol {

void append_compact_json(std::string& out, const Moment& record);

}  // namespace vantorel::protocol
