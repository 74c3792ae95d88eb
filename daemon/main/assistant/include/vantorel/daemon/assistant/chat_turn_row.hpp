// The stored assistant row of a streamed chat turn: stored "streaming" with the turn's other
// first rows (store_turn_opening) while the turn starts, rewritten at most every 500 ms while
// text and reasoning stream in, and written a last time "complete" or "aborted" when the turn is
// settled. settle_orphaned_turns turns the rows an
// earlier daemon run left "streaming" into "aborted".
// Threading: a row belongs to its turn's task; every write goes through the vault façade.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/harness/turn_records.hpp"

namespace vantorel::daemon {

enum class TurnStatus { Streaming, Complete, Aborted };

[[nodiscard]] std::string_view status_text(TurnStatus status) noexcept;

struct TurnUsage {
    std::uint64_t prompt_tokens = 0;
    std::uint64_t window_tokens = 0;
    std::uint64_t round = 0;
};

inline constexpr std::chrono::milliseconds kTurnRowFlushInterval{500};
// The stored reasoning of a turn keeps this many estimated tokens, shared equally by its rounds.
inline constexpr std::uint64_t kStoredReasoningTokens = 2048;

// A streamed turn's first rows, under ids chosen before they are stored, so the turn can start
// (and say `started`) while they wait on the disk.
struct TurnOpening {
    std::string conversation_id;
    bool new_conversation = false;
    std::string user_row_id;
    std::string turn_row_id;
    std::string message;  // trimmed
    std::int64_t clock_ms = 0;

    // New ids for the rows, and for the conversation when none is named.
    [[nodiscard]] static TurnOpening planned(std::optional<std::string> conversation_id, std::string message,
                                             std::int64_t clock_ms);
};

// One transaction: the conversation when it is new (titled from the message), the user's message
// at the clock and the turn row, "streaming" and empty, at the clock + 2. All of them, or none.
[[nodiscard]] asio::awaitable<store::StoreResult<void>> store_turn_opening(AsyncVault& vault, TurnOpening opening);

class TurnRow {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The row stored under `message_id` by the turn's opening; nothing is written until a flush.
    TurnRow(AsyncVault& vault, std::string message_id, Clock clock = {});

    // Writes every column, whatever has changed.
    [[nodiscard]] asio::awaitable<store::StoreResult<void>> write(TurnStatus status);
    // Writes "streaming" when something changed and the last attempt is 500 ms old; a failure is logged.
    asio::awaitable<void> flush_if_due();

    void append_content(std::string_view text);
    void set_content(std::string text);
    void set_usage(const TurnUsage& usage);
    void push_reasoning(std::uint64_t round, std::string_view text);
    void set_tool_log(std::optional<std::string> tool_log);

    [[nodiscard]] const std::string& message_id() const noexcept { return message_id_; }
    [[nodiscard]] const std::string& content() const noexcept { return content_; }

    // The stored forms of the reasoning and usage columns; none when there is nothing to store.
    [[nodiscard]] std::optional<std::string> reasoning_column() const;
    [[nodiscard]] std::optional<std::string> usage_column() const;

private:
    AsyncVault* vault_;
    Clock clock_;
    std::string message_id_;
    std::string content_;
    std::vector<harness::RoundReasoning> reasoning_;  // one record per round, in first-seen order
    std::optional<TurnUsage> usage_;
    std::optional<std::string> tool_log_;
    std::chrono::steady_clock::time_point last_flush_;
    bool dirty_ = false;  // changed since the latest write attempt
};

// Start-up repair: rows left "streaming" become "aborted"; the outcome is logged, never fatal.
void settle_orphaned_turns(store::Vault& vault);

}  // namespace vantorel::daemon
