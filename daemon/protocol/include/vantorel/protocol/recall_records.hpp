// Records that answer questions about what was recorded: the OCR and accessibility evidence of
// one moment here, and the contract's sessions, moments, search hits, activity spans and
// memories, which the vault fills and the daemon writes as they are.
// Response::success turns them into reply data (keys sorted), and the agent's vault tools write
// them as indented text in field order.
// Threading: plain values; every record owns its texts and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/moment_records.hpp"
#include "vantorel/contract/ocr_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

using contract::ActivitySpan;
using contract::GopRef;
using contract::Memory;
using contract::Moment;
using contract::SearchHit;
using contract::Session;

using contract::OcrEvidence;
using contract::OcrRegion;

struct AxEvidence {
    std::string moment_id;
    std::optional<JsonValue> digest;       // left out
    std::optional<std::string> tree_json;  // left out; absent when only the digest was asked for

    bool operator==(const AxEvidence&) const = default;
};

// Reply data (nlohmann conversion; lists of these convert as arrays in list order).
void to_json(JsonValue& out, const AxEvidence& record);

// Indented text of the agent's vault tools: keys in field order, two spaces per level,
// 32-bit floats in their shortest 32-bit form, no trailing line break.
[[nodiscard]] std::string to_indented_json(const Moment& record);
[[nodiscard]] std::string to_indented_json(const OcrEvidence& record);
[[nodiscard]] std::string to_indented_json(const AxEvidence& record);
[[nodiscard]] std::string to_indented_json(std::span<const SearchHit> records);
[[nodiscard]] std::string to_indented_json(std::span<const ActivitySpan> records);
[[nodiscard]] std::string to_indented_json(std::span<const Memory> records);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const Session& record);
void to_json(protocol::JsonValue& out, const GopRef& record);
void to_json(protocol::JsonValue& out, const Moment& record);
void to_json(protocol::JsonValue& out, const SearchHit& record);
void to_json(protocol::JsonValue& out, const ActivitySpan& record);
void to_json(protocol::JsonValue& out, const Memory& record);
void to_json(protocol::JsonValue& out, const OcrRegion& record);
void to_json(protocol::JsonValue& out, const OcrEvidence& record);

}  // namespace vantorel::contract
