// The four read-only tools the language model may call while it writes one slot's card:
// the whole text of a timeline run (paged), the speech recorded in the slot, the raw screen
// text of one of the slot's frames, and the titles of earlier cards. Every failure is a text
// for the model, never a failure of the conversation.
// Threading: `SlotT2Tools::call` blocks (it reads the vault) and runs on the blocking pool;
// the tools keep no state. A SlotToolSurface belongs to the turn that uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/summaries/summary_error.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/store/core/read_only_vault.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::daemon {

inline constexpr std::size_t kSlotToolPageCharacters = 3'000;
inline constexpr std::uint64_t kSlotToolTranscriptRows = 400;

// A tool's answer: the result text, or the error whose text the model is shown.
using SlotToolResult = SummaryResult<std::string>;

class SlotT2Tools {
public:
    // The card must outlive the tools.
    explicit SlotT2Tools(const store::SlotCard& card) : card_(card) {}

    [[nodiscard]] SlotToolResult call(store::ReadOnlyVault& vault, std::string_view name,
                                      const nlohmann::json& arguments) const;

private:
    [[nodiscard]] SlotToolResult get_run_text(const nlohmann::json& arguments) const;
    [[nodiscard]] SlotToolResult get_transcript(store::ReadOnlyVault& vault) const;
    [[nodiscard]] SlotToolResult get_ocr(store::ReadOnlyVault& vault, const nlohmann::json& arguments) const;
    [[nodiscard]] SlotToolResult get_prev_cards(store::ReadOnlyVault& vault, const nlohmann::json& arguments) const;

    const store::SlotCard& card_;
};

// The tools as the turn runner calls them: each call runs on the blocking pool with a share of
// the card, so an abandoned turn never leaves a read behind that outlives it.
class SlotToolSurface final : public harness::ToolSurface {
public:
    SlotToolSurface(AsyncVault& vault, std::shared_ptr<const store::SlotCard> card)
        : vault_(vault), card_(std::move(card)) {}

    [[nodiscard]] asio::awaitable<harness::ToolOutput> invoke(std::string_view name,
                                                              const nlohmann::json& args) override;

    // The texts of the calls that succeeded, in call order; what the card is checked against.
    [[nodiscard]] std::vector<std::string> take_successful_results() { return std::move(successful_results_); }

private:
    AsyncVault& vault_;
    std::shared_ptr<const store::SlotCard> card_;
    std::vector<std::string> successful_results_;
};

}  // namespace vantorel::daemon
