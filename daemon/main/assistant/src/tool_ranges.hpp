// The arguments of the agent's tools as the model sends them (a key of the wrong kind counts as
// absent), and the checks of a time range against the recorded history with the texts that
// tell the model the vault's real coverage and the turn's clock.
// Threading: pure apart from the vault reads, which block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/daemon/assistant/assistant_error.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/store/core/read_only_vault.hpp"

namespace vantorel::daemon {

// The first and the last capture time.
using Coverage = std::pair<std::int64_t, std::int64_t>;

struct ToolRange {
    std::int64_t from_ms = 0;  // never after to_ms
    std::int64_t to_ms = 0;
    std::uint64_t limit = 0;
    Coverage coverage;
};

struct LimitRule {
    std::uint64_t fallback = 0;
    std::uint64_t most = 0;
};

// A JSON integer that fits in 64 signed bits.
[[nodiscard]] std::optional<std::int64_t> time_argument(const protocol::JsonValue& args, std::string_view key);
// A non-negative JSON integer, 0 read as 1 and capped at `most`; the fallback otherwise.
[[nodiscard]] std::uint64_t limit_argument(const protocol::JsonValue& args, LimitRule rule);
// A JSON string trimmed of white space at both ends.
[[nodiscard]] std::optional<std::string> text_argument(const protocol::JsonValue& args, std::string_view key);

// "now_ms=<now> (<local now>)."
[[nodiscard]] std::string clock_phrase(std::int64_t now_ms);

// The vault's coverage when [from_ms, to_ms] (in order) overlaps it, else the error saying why
// not: an empty vault, or a window outside the recorded history.
[[nodiscard]] AssistantResult<Coverage> check_range(store::ReadOnlyVault& vault, std::int64_t from_ms,
                                                    std::int64_t to_ms, std::int64_t now_ms);

// from_ms and to_ms (both required), put in order and checked, with the tool's limit.
[[nodiscard]] AssistantResult<ToolRange> range_arguments(store::ReadOnlyVault& vault, const protocol::JsonValue& args,
                                                         LimitRule rule, std::int64_t now_ms);

// The successful answer of a range that held nothing of `kind`: an empty list first, then the
// range, the coverage and the clock.
[[nodiscard]] std::string nothing_found(std::string_view kind, const ToolRange& range, std::int64_t now_ms);

}  // namespace vantorel::daemon
