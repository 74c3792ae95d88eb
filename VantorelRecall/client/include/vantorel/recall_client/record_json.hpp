// JSON decoding and encoding of the application's reply records. Every record of this library
// (and a list of it) decodes from the JSON value the daemon sends under its wire keys, by the
// record's own required / optional / default rules; encoding writes the same keys in a fixed
// order, leaving absent optional fields out (a record of the contract is written as the daemon
// writes it, its description saying which absent fields are null).
// Threading: pure functions; safe from any thread.
#pragma once

#include <expected>

#include <nlohmann/json.hpp>

#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client {

template <class Record>
[[nodiscard]] std::expected<Record, RecordDecodeError> decodeRecord(const nlohmann::json& value);

template <class Record>
[[nodiscard]] nlohmann::ordered_json encodeRecord(const Record& record);

// A record of the contract in the form of the files the application saves: what the record
// holds, every list included even when empty, and nothing of what it lacks (no null).
template <class Record>
[[nodiscard]] nlohmann::ordered_json encodeRecordAsSaved(const Record& record);

}  // namespace vantorel::recall_client
