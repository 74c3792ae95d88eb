// The records that leave an agent turn and are stored with its assistant row: the tool log
// (`ToolCallRecord`, read back by the application's chat view) and the thinking text of each
// round (`RoundReasoning`), with their JSON forms.
// Threading: plain values; the functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/harness/truncate.hpp"

namespace vantorel::harness {

struct ToolCallRecord {
    std::string name;
    nlohmann::json args;
    // The output text the model saw, and its length in Unicode characters; absent in a record
    // made before the result was known.
    std::optional<std::string> result;
    std::optional<std::uint64_t> chars;
    bool truncated = false;
    std::uint64_t dropped_tokens = 0;
    bool operator==(const ToolCallRecord&) const = default;

    [[nodiscard]] static ToolCallRecord from_output(std::string name, nlohmann::json args, const Truncated& output);
};

struct RoundReasoning {
    std::uint64_t round = 0;  // 1-based
    std::string text;
    std::optional<std::string> signature;
    bool operator==(const RoundReasoning&) const = default;
};

// A JSON array of {"name","args","result","chars","truncated","dropped_tokens"} in that order,
// leaving out absent values, a false "truncated" and a zero "dropped_tokens".
[[nodiscard]] std::string tool_log_json(std::span<const ToolCallRecord> records);
// None when the text is not an array of objects that each hold "name" (a string) and "args";
// unknown keys are ignored, missing optional ones take their defaults.
[[nodiscard]] std::optional<std::vector<ToolCallRecord>> read_tool_log(std::string_view text);

// A JSON array of {"round","text"} objects, "signature" after them when present.
[[nodiscard]] std::string reasoning_json(std::span<const RoundReasoning> rounds);

}  // namespace vantorel::harness
