#include "vantorel/daemon/summaries/slot_summary_run.hpp"

#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/common/clock.hpp"
#include "vantorel/agent/queue_model.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/summaries/slot_tools.hpp"
#include "vantorel/daemon/summaries/summary_output_language.hpp"
#include "vantorel/daemon/summaries/summary_prompt.hpp"
#include "vantorel/daemon/summaries/summary_card_answer.hpp"
#include "vantorel/daemon/summaries/summary_card_verification.hpp"
#include "vantorel/daemon/summaries/summary_instructions.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/store/core/read_only_vault.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::size_t kPreviousTitlesInPrompt = 3;

struct TimelineCounts {
    std::uint64_t runs = 0;
    std::uint64_t gaps = 0;
    std::uint64_t dedup_chars = 0;
};

TimelineCounts count_timeline(const store::SlotCard& card) {
    TimelineCounts counts;
    for (const auto& entry : card.timeline) {
        if (const auto* run = std::get_if<store::RunRow>(&entry)) {
            ++counts.runs;
            counts.dedup_chars += run->total_chars;
        } else {
            ++counts.gaps;
        }
    }
    return counts;
}

std::string output_language(const SummariesState& state) {
    const std::string setting = state.languages.get().summary_language;
    return summary_output_language(setting, state.preferred_languages);
}

nlohmann::json tool_call_json(const harness::ToolCallRecord& record) {
    return {{"args", record.args},
            {"chars", record.chars.value_or(0)},
            {"dropped_tokens", record.dropped_tokens},
            {"name", record.name},
            {"result", record.result.value_or(std::string())},
            {"truncated", record.truncated}};
}

// The called tools' names as a quoted list: ["get_ocr", "get_transcript"].
std::string tool_names(const harness::Turn& turn) {
    std::string names = "[";
    for (const auto& record : turn.tool_log) {
        if (names.size() > 1) names += ", ";
        names.push_back('"');
        for (const char c : record.name) {
            if (c == '"' || c == '\\') names.push_back('\\');
            names.push_back(c);
        }
        names.push_back('"');
    }
    return names + "]";
}

struct CheckedCard {
    store::T2CardV2 card;
    store::T2VerifyReport report;
};

// The card checked against the model's evidence: the strings of the input
// document as the model read them and the results of the tools that succeeded.
// Error texts echo what the model asked for, so an entity found only there was
// never evidence.
CheckedCard checked_card(store::T2CardV2 card, const SlotT2Inputs& inputs,
                         const std::vector<std::string>& successful_tool_results) {
    std::vector<std::string> evidence = prompt_evidence_texts(inputs.prompt);
    evidence.insert(evidence.end(), successful_tool_results.begin(), successful_tool_results.end());
    const std::unordered_set<std::string> known(inputs.card.evidence.moment_ids.begin(),
                                                inputs.card.evidence.moment_ids.end());
    auto report = verify_t2_card(card, evidence, known);
    return CheckedCard{std::move(card), std::move(report)};
}

std::string_view state_name(store::SlotState state) noexcept {
    switch (state) {
        case store::SlotState::Ready:
            return "Ready";
        case store::SlotState::SkippedIdle:
            return "SkippedIdle";
        case store::SlotState::NoData:
            return "NoData";
    }
    return "NoData";
}

harness::TurnConfig slot_turn_config() {
    return harness::TurnConfig{
        .cancel = harness::CancelToken(),
        .budget = harness::Budget{.window_tokens = kSlotSummaryWindowTokens,
                                  .reply_reserve = kSlotSummaryReplyReserveTokens,
                                  .margin = kSlotSummaryMarginTokens,
                                  .max_rounds = kSlotSummaryRounds},
        .compaction = nullptr,
    };
}

}  // namespace

store::StoreResult<store::SlotCard> slot_card_for(std::int64_t capture_interval_ms, store::Vault& vault,
                                                  std::int64_t at_ms) {
    auto card = vault.summaries().slot_card(at_ms, capture_interval_ms);
    if (!card) return card;
    const TimelineCounts counts = count_timeline(*card);
    // Counters only: the card's places and its theme are what the user saw.
    daemon_log().log(
        "slot.t1 slot={} day={} state={} moments={} ocr={} ax={} switches={} "
        "idle={:.2f} runs={} gaps={} revisits={} dedup_chars={}",
        card->slot_start_ms, card->local_day, state_name(card->state), card->facts.moment_count,
        card->facts.ocr_moment_count, card->facts.ax_moment_count, card->facts.switch_count, card->facts.idle_ratio,
        counts.runs, counts.gaps, card->revisits.size(), counts.dedup_chars);
    return card;
}

store::StoreResult<SlotT2Inputs> slot_t2_inputs(const SummariesState& state, store::Vault& vault, std::int64_t at_ms) {
    auto card = slot_card_for(state.capture_interval_ms(), vault, at_ms);
    if (!card) return std::unexpected(card.error());
    const std::string language = output_language(state);
    store::ReadOnlyVault reader(vault);
    const auto previous = reader.previous_slot_titles(card->slot_start_ms, kPreviousTitlesInPrompt);
    auto stats = reader.background_stats(card_df_queries(*card), card->slot_end_ms);
    if (!stats) {
        daemon_log().log("slot.prompt background stats unavailable: {}", stats.error().text());
        stats = store::BackgroundStats::empty();
    }
    attach_entity_candidates(*card, *stats);
    const std::vector<store::PrevCard> none;
    std::string prompt = render_t2_prompt(*card, previous ? *previous : none, language, *stats);
    daemon_log().log("slot.prompt slot={} language={} user_chars={}", card->slot_start_ms, language,
                     common::count_scalars(prompt));
    return SlotT2Inputs{std::move(*card), std::move(prompt), kSlotSummaryInstructions};
}

namespace {

using SharedInputs = std::shared_ptr<const SlotT2Inputs>;

asio::awaitable<SummaryResult<SharedInputs>> read_slot_inputs(const SharedSummariesState& state, std::int64_t at_ms) {
    auto read_inputs = [state, at_ms](store::Vault& vault) { return slot_t2_inputs(*state, vault, at_ms); };
    std::optional<store::StoreResult<SlotT2Inputs>> read;
    try {
        read = co_await state->vault.run(std::move(read_inputs));
    } catch (const std::exception&) {
        // Already reported by the pool; the run fails like any other.
    }
    if (!read) co_return common::failure(SummaryErrorKind::Store, "blocking store task panicked");
    if (!*read) co_return common::failure(SummaryErrorKind::Store, read->error().text());
    co_return std::make_shared<const SlotT2Inputs>(std::move(**read));
}

// The model's turn over the slot's tools, under the language model's lease, with the results of
// the tool calls that succeeded, which the card's claims are checked against.
struct SlotTurn {
    std::expected<harness::Turn, harness::LoopError> turn = std::unexpected(harness::LoopError::stopped());
    std::vector<std::string> successful_tool_results;
};

asio::awaitable<void> run_slot_turn(const SharedSummariesState& state, const SharedInputs& inputs, SlotTurn& run) {
    const auto lease = state->queue.hold_llm_lease();
    agent::QueueModel model(state->queue, lease.id(), nullptr);
    SlotToolSurface tools(state->vault, std::shared_ptr<const store::SlotCard>(inputs, &inputs->card));
    harness::Discard sink;
    const auto config = slot_turn_config();
    harness::Opening opening{.history = {}, .seed = {}, .task = inputs->prompt};
    run.turn = co_await harness::run_turn(std::move(opening), model, tools, sink, config, inputs->system);
    run.successful_tool_results = tools.take_successful_results();
}

asio::awaitable<SummaryResult<void>> store_slot_card(const SharedSummariesState& state, const SharedInputs& inputs,
                                                     const store::T2CardV2& card, std::uint64_t latency_ms) {
    const std::optional<std::int64_t> latency =
        latency_ms <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(latency_ms))
            : std::nullopt;
    auto store_card = [inputs, card, produced_at = common::now_ms(), latency](store::Vault& vault) {
        return vault.summaries().put_t2_summary_v2(inputs->card, card, kSlotSummaryProducer, produced_at, latency);
    };
    if (const auto stored = co_await state->vault.run(std::move(store_card)); !stored) {
        daemon_log().log("slot.t2 persist failed slot={}: {}", inputs->card.slot_start_ms, stored.error().text());
        co_return common::failure(SummaryErrorKind::Store,
                                  fmt::format("the slot card could not be stored: {}", stored.error().text()));
    }
    co_return SummaryResult<void>{};
}

nlohmann::json slot_run_reply(const SlotT2Inputs& inputs, const harness::Turn& turn, const CheckedCard& checked,
                              std::uint64_t latency_ms) {
    nlohmann::json tool_calls = nlohmann::json::array();
    for (const auto& record : turn.tool_log) tool_calls.push_back(tool_call_json(record));
    return nlohmann::json{
        {"card", to_wire(checked.card)},
        {"latency_ms", latency_ms},
        {"prompt_chars", common::count_scalars(inputs.prompt)},
        {"raw", turn.answer},
        {"slot_start_ms", inputs.card.slot_start_ms},
        {"tool_calls", std::move(tool_calls)},
        {"tool_results", turn.tool_results},
        {"verification", to_wire(checked.report)},
    };
}

}  // namespace

asio::awaitable<SummaryResult<nlohmann::json>> run_slot_t2(SharedSummariesState state, std::int64_t at_ms) {
    const auto started = common::steady_now();
    auto read = co_await read_slot_inputs(state, at_ms);
    if (!read) co_return std::unexpected(std::move(read.error()));
    const SharedInputs inputs = std::move(*read);
    // An Ollama endpoint without a chosen model gets one here; the run goes on either way.
    const bool assistant_ready = co_await state->language_model->ensure_ready();

    SlotTurn run;
    co_await run_slot_turn(state, inputs, run);
    const auto& turn = run.turn;
    if (!turn) {
        state->unsummarised->record(inputs->card.slot_start_ms,
                                    {.assistant_ready = assistant_ready, .error = turn.error().text()});
        co_return common::failure(SummaryErrorKind::Model, turn.error().text());
    }
    const std::uint64_t latency_ms = harness::elapsed_ms(started);

    auto parsed = parse_t2_card_v2(turn->answer);
    std::optional<CheckedCard> checked;
    if (parsed) checked = checked_card(std::move(*parsed), *inputs, run.successful_tool_results);
    const std::size_t answer_chars = common::count_scalars(turn->answer);
    daemon_log().log(
        "slot.t2 slot={} prompt_tokens={}/{} rounds={} tools={} "
        "out_chars={} latency_ms={} parsed={} "
        "entities_dropped={}",
        inputs->card.slot_start_ms, turn->prompt_tokens, turn->window_tokens, turn->tool_log.size() + 1,
        tool_names(*turn), answer_chars, latency_ms, checked.has_value(),
        checked ? checked->report.entities_dropped.size() : 0);
    if (!checked) {
        auto error = fmt::format("the model returned no parseable T2 card ({} chars)", answer_chars);
        state->unsummarised->record(inputs->card.slot_start_ms, {.assistant_ready = assistant_ready, .error = error});
        co_return common::failure(SummaryErrorKind::UnreadableCard, std::move(error));
    }
    if (auto stored = co_await store_slot_card(state, inputs, checked->card, latency_ms); !stored) {
        co_return std::unexpected(std::move(stored.error()));
    }
    state->unsummarised->forget(inputs->card.slot_start_ms);
    co_return slot_run_reply(*inputs, *turn, *checked, latency_ms);
}

}  // namespace vantorel::daemon
