#include "vantorel/daemon/summaries/slot_tools.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::uint64_t kDefaultPrevCards = 3;
constexpr std::uint64_t kMostPrevCards = 8;

const std::string* string_argument(const nlohmann::json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Only a whole number written without sign, fraction or exponent counts.
std::optional<std::uint64_t> unsigned_argument(const nlohmann::json& arguments, std::string_view key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

std::string joined_lines(const store::RunRow& run) {
    std::string text;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += run.lines[i];
    }
    return text;
}

const store::RunRow* run_with_id(const store::SlotCard& card, std::string_view id) {
    for (const auto& entry : card.timeline) {
        const auto* run = std::get_if<store::RunRow>(&entry);
        if (run != nullptr && run->moment_id == id) return run;
    }
    return nullptr;
}

}  // namespace

SlotToolResult SlotT2Tools::call(store::ReadOnlyVault& vault, std::string_view name,
                                 const nlohmann::json& arguments) const {
    if (name == "get_ocr") return get_ocr(vault, arguments);
    if (name == "get_run_text") return get_run_text(arguments);
    if (name == "get_transcript") return get_transcript(vault);
    if (name == "get_prev_cards") return get_prev_cards(vault, arguments);
    return common::failure(
        SummaryErrorKind::UnknownTool,
        fmt::format("unknown tool `{}`; available: get_run_text, get_transcript, get_ocr, get_prev_cards", name));
}

SlotToolResult SlotT2Tools::get_run_text(const nlohmann::json& arguments) const {
    const auto* id = string_argument(arguments, "id");
    if (id == nullptr)
        return common::failure(SummaryErrorKind::InvalidArguments,
                               "get_run_text requires id (a run id from the input)");
    const std::uint64_t offset = unsigned_argument(arguments, "offset").value_or(0);
    const auto* run = run_with_id(card_, *id);
    if (run == nullptr)
        return common::failure(SummaryErrorKind::NotFound, fmt::format("no run with id `{}` in this slot", *id));
    const std::string text = joined_lines(*run);
    const std::uint64_t total = common::count_scalars(text);
    if (offset >= total) return fmt::format("(no text beyond offset {}; total {} chars)", offset, total);
    const std::string_view rest = std::string_view(text).substr(common::truncate_scalars(text, offset).size());
    const std::string_view page = common::truncate_scalars(rest, kSlotToolPageCharacters);
    const std::uint64_t next = offset + common::count_scalars(page);
    if (next >= total) return std::string(page);
    return fmt::format("{}\n…(continues; call again with offset {}; total {} chars)", page, next, total);
}

SlotToolResult SlotT2Tools::get_transcript(store::ReadOnlyVault& vault) const {
    const auto rows = vault.transcripts_in_range(card_.slot_start_ms, card_.slot_end_ms, kSlotToolTranscriptRows);
    if (!rows) return common::failure(SummaryErrorKind::Store, rows.error().text());
    if (rows->empty()) return std::string("(no speech was recorded in this half hour)");
    std::string result;
    std::size_t result_chars = 0;
    for (const auto& row : *rows) {
        const std::string line =
            fmt::format("{} {}: {}\n", store::slot_clock_label(row.started_at_ms),
                        row.track.empty() ? "unknown" : row.track, common::trim_white_space(row.text));
        const std::size_t line_chars = common::count_scalars(line);
        if (result_chars + line_chars > kSlotToolPageCharacters) {
            result += "…(transcript truncated)\n";
            break;
        }
        result += line;
        result_chars += line_chars;
    }
    return result;
}

SlotToolResult SlotT2Tools::get_ocr(store::ReadOnlyVault& vault, const nlohmann::json& arguments) const {
    const auto* id = string_argument(arguments, "id");
    if (id == nullptr)
        return common::failure(SummaryErrorKind::InvalidArguments, "get_ocr requires id (a run id from the input)");
    if (std::ranges::find(card_.evidence.moment_ids, *id) == card_.evidence.moment_ids.end()) {
        return common::failure(SummaryErrorKind::NotFound, fmt::format("`{}` is not a frame of this slot", *id));
    }
    const auto evidence = vault.ocr_evidence_for_moment(*id);
    if (!evidence) return common::failure(SummaryErrorKind::Store, evidence.error().text());
    if (!*evidence) return common::failure(SummaryErrorKind::NotFound, fmt::format("no OCR stored for `{}`", *id));
    return std::string(common::truncate_scalars((*evidence)->text, kSlotToolPageCharacters));
}

SlotToolResult SlotT2Tools::get_prev_cards(store::ReadOnlyVault& vault, const nlohmann::json& arguments) const {
    const std::uint64_t count =
        std::clamp<std::uint64_t>(unsigned_argument(arguments, "n").value_or(kDefaultPrevCards), 1, kMostPrevCards);
    const auto cards = vault.previous_slot_titles(card_.slot_start_ms, count);
    if (!cards) return common::failure(SummaryErrorKind::Store, cards.error().text());
    if (cards->empty()) return std::string("(no earlier cards)");
    std::string result;
    for (const auto& card : *cards) {
        if (!result.empty()) result.push_back('\n');
        result += fmt::format("{}: {}", card.time, card.title);
    }
    return result;
}

asio::awaitable<harness::ToolOutput> SlotToolSurface::invoke(std::string_view name, const nlohmann::json& args) {
    auto job = [card = card_, name = std::string(name), args](store::Vault& vault) {
        store::ReadOnlyVault reader(vault);
        return SlotT2Tools(*card).call(reader, name, args);
    };
    auto result = co_await vault_.run(std::move(job));
    if (!result) co_return std::unexpected(harness::ToolError(result.error().text()));
    successful_results_.push_back(*result);
    // Every tool bounds its own output, so nothing is cut here.
    co_return harness::Truncated{.text = std::move(*result)};
}

}  // namespace vantorel::daemon
