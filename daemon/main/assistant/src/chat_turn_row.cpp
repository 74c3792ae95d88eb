#include "vantorel/daemon/assistant/chat_turn_row.hpp"

#include <algorithm>
#include <array>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/daemon/assistant/chat_context.hpp"
#include "vantorel/daemon/assistant/chat_requests.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/harness/truncate.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {
namespace {

TurnRow::Clock or_steady(TurnRow::Clock clock) {
    if (clock) return clock;
    return [] { return common::steady_now(); };
}

}  // namespace

std::string_view status_text(TurnStatus status) noexcept {
    switch (status) {
        case TurnStatus::Streaming:
            return "streaming";
        case TurnStatus::Complete:
            return "complete";
        case TurnStatus::Aborted:
            return "aborted";
    }
    return "aborted";
}

TurnOpening TurnOpening::planned(std::optional<std::string> conversation_id, std::string message,
                                 std::int64_t clock_ms) {
    const bool fresh = !conversation_id.has_value();
    return TurnOpening{.conversation_id = fresh ? common::new_uuid_v7() : std::move(*conversation_id),
                       .new_conversation = fresh,
                       .user_row_id = common::new_uuid_v7(),
                       .turn_row_id = common::new_uuid_v7(),
                       .message = std::move(message),
                       .clock_ms = clock_ms};
}

asio::awaitable<store::StoreResult<void>> store_turn_opening(AsyncVault& vault, TurnOpening opening) {
    auto append = [opening = std::move(opening)](store::Vault& v) {
        const std::array<store::NewMessage, 2> rows = {
            store::NewMessage{.id = opening.user_row_id,
                              .role = "user",
                              .content = opening.message,
                              .status = std::nullopt,
                              .created_at_ms = opening.clock_ms},
            store::NewMessage{.id = opening.turn_row_id,
                              .role = "assistant",
                              .content = "",
                              .status = status_text(TurnStatus::Streaming),
                              .created_at_ms = row_time_after(opening.clock_ms, 2)}};
        std::optional<std::string> title;
        if (opening.new_conversation) title = new_conversation_title(opening.message);
        std::optional<std::string_view> new_title;
        if (title) new_title = *title;
        return v.conversations().append_messages(opening.conversation_id, new_title, rows);
    };
    co_return co_await vault.run(std::move(append));
}

TurnRow::TurnRow(AsyncVault& vault, std::string message_id, Clock clock)
    : vault_(&vault), clock_(or_steady(std::move(clock))), message_id_(std::move(message_id)), last_flush_(clock_()) {}

std::optional<std::string> TurnRow::reasoning_column() const {
    if (reasoning_.empty()) return std::nullopt;
    const std::uint64_t share = kStoredReasoningTokens / reasoning_.size();
    std::vector<harness::RoundReasoning> stored = reasoning_;
    for (auto& round : stored) round.text = harness::truncate_head(round.text, share).text;
    try {
        return harness::reasoning_json(stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> TurnRow::usage_column() const {
    if (!usage_) return std::nullopt;
    return protocol::to_compact_json(protocol::JsonValue{
        {"prompt_tokens", usage_->prompt_tokens}, {"round", usage_->round}, {"window_tokens", usage_->window_tokens}});
}

asio::awaitable<store::StoreResult<void>> TurnRow::write(TurnStatus status) {
    auto update = [id = message_id_, content = content_, tool_log = tool_log_, reasoning = reasoning_column(),
                   usage = usage_column(), status = std::string(status_text(status))](store::Vault& v) {
        return v.conversations().update_message(id, content, tool_log, reasoning, status, usage);
    };
    auto updated = co_await vault_->run(std::move(update));
    if (!updated) co_return std::unexpected(std::move(updated.error()));
    co_return store::StoreResult<void>{};
}

asio::awaitable<void> TurnRow::flush_if_due() {
    if (!dirty_) co_return;
    const auto now = clock_();
    if (now - last_flush_ < kTurnRowFlushInterval) co_return;
    if (auto written = co_await write(TurnStatus::Streaming); !written) {
        daemon_log().log("chat.row flush failed: {}", written.error().text());
    }
    last_flush_ = now;
    dirty_ = false;
}

void TurnRow::append_content(std::string_view text) {
    content_ += text;
    dirty_ = true;
}

void TurnRow::set_content(std::string text) {
    content_ = std::move(text);
    dirty_ = true;
}

void TurnRow::set_usage(const TurnUsage& usage) {
    usage_ = usage;
    dirty_ = true;
}

void TurnRow::push_reasoning(std::uint64_t round, std::string_view text) {
    auto same_round = [round](const harness::RoundReasoning& r) { return r.round == round; };
    if (auto found = std::find_if(reasoning_.begin(), reasoning_.end(), same_round); found != reasoning_.end()) {
        found->text += text;
    } else {
        reasoning_.push_back(harness::RoundReasoning{.round = round, .text = std::string(text), .signature = {}});
    }
    dirty_ = true;
}

void TurnRow::set_tool_log(std::optional<std::string> tool_log) {
    tool_log_ = std::move(tool_log);
    dirty_ = true;
}

void settle_orphaned_turns(store::Vault& vault) {
    common::Logger log("chat");
    auto settled = vault.conversations().settle_orphaned_streams();
    if (!settled) {
        log.log("could not settle orphaned turns: {}", settled.error().text());
    } else if (*settled > 0) {
        log.log("settled {} turn(s) orphaned by a previous run", *settled);
    }
}

}  // namespace vantorel::daemon
