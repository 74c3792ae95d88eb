// What one model job returns. Outputs are read from worker responses (strictly: "type" must
// name a capability, the case's required fields must be there with the right types, other
// keys are ignored; duplicate keys are refused by the JSON reader before this point) and
// written only into the job list, as an in-memory JSON value whose objects keep their keys
// sorted. There every 32-bit float is widened to 64 bits (0.1f shows as 0.10000000149011612)
// and a value that is not finite becomes null.
// Threading: plain values, pure functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/contract/ocr_records.hpp"
#include "vantorel/models/model_capability.hpp"
#include "vantorel/models/wire_error.hpp"

namespace vantorel::models {

// A line the OCR worker read: the daemon keeps it in the contract's 32 bits from the worker's
// reply on, as it stores it and serves it.
using contract::OcrRegion;

struct OcrOutput {
    std::string text;
    std::vector<OcrRegion> regions;
    bool operator==(const OcrOutput&) const = default;
};

struct AsrOutput {
    std::string text;
    std::optional<std::string> language;
    bool operator==(const AsrOutput&) const = default;
};

struct EmbeddingOutput {
    std::vector<float> vector;
    bool operator==(const EmbeddingOutput&) const = default;
};

struct LlmOutput {
    std::string text;
    bool operator==(const LlmOutput&) const = default;
};

// Alternatives in capability order.
using ModelOutput = std::variant<OcrOutput, AsrOutput, EmbeddingOutput, LlmOutput>;

[[nodiscard]] ModelCapability capability_of(const ModelOutput& output) noexcept;

[[nodiscard]] nlohmann::json output_json(const ModelOutput& output);
[[nodiscard]] nlohmann::json output_json(const OcrRegion& region);

// The message names the missing key, the wrong type or the unknown type name.
[[nodiscard]] WireResult<ModelOutput> decode_model_output(const nlohmann::json& value);
[[nodiscard]] WireResult<OcrRegion> decode_ocr_region(const nlohmann::json& value);

// The short text of a done job's log line, e.g. "ocr, 5 chars, 2 regions" (characters are
// Unicode scalar values).
[[nodiscard]] std::string output_summary(const ModelOutput& output);

}  // namespace vantorel::models
