// The stored assistant row of a streamed chat turn: opened "streaming" when the turn starts,
// rewritten at most every 500 ms while text and reasoning stream in, and written a last time
// "complete" or "aborted" when the turn is settled. settle_orphaned_turns turns the rows an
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

class TurnRow {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Appends the row and writes it "streaming". When that write fails the appended row is
    // removed again, so no empty row without a status is left behind.
    [[nodiscard]] static asio::awaitable<store::StoreResult<TurnRow>> open(AsyncVault& vault,
                                                                           std::string conversation_id,
                                                                           std::int64_t created_at_ms,
                                                                           Clock clock = {});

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
    TurnRow(AsyncVault& vault, std::string message_id, Clock clock);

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
