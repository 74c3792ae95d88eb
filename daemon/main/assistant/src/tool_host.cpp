#include "vantorel/daemon/assistant/tool_host.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tool_ranges.hpp"
#include "vantorel/common/local_time.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/assistant/ask_context.hpp"
#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/daemon/recall/search_hits.hpp"
#include "vantorel/daemon/summaries/summary_prompt.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using ToolText = AssistantResult<std::string>;

constexpr LimitRule kMomentLimit{.fallback = 40, .most = 200};
constexpr LimitRule kTranscriptLimit{.fallback = 60, .most = 400};
constexpr LimitRule kActivityLimit{.fallback = 40, .most = 200};
constexpr LimitRule kMemoryLimit{.fallback = 40, .most = 100};
constexpr LimitRule kSearchLimit{.fallback = 8, .most = 20};

// "+hh:mm" or "-hh:mm", the local zone's distance from UTC at `ms`.
std::string utc_offset(std::int64_t ms) {
    const auto local = shown_local_time(ms);
    if (!local) return "unknown";
    namespace chrono = std::chrono;
    const chrono::year_month_day date{chrono::year(local->year), chrono::month(local->month), chrono::day(local->day)};
    const std::int64_t local_seconds = chrono::sys_days(date).time_since_epoch() / chrono::seconds(1) +
                                       local->hour * 3600 + local->minute * 60 + local->second;
    const std::int64_t utc_seconds = ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
    const std::int64_t offset_minutes = (local_seconds - utc_seconds) / 60;
    const std::int64_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

ToolText get_now(store::ReadOnlyVault& vault, const JsonValue&, std::int64_t now_ms) {
    auto bounds = vault.moment_time_bounds();
    if (!bounds) return common::failure(AssistantErrorKind::Store, bounds.error().text());
    const auto [today_start, today_end] = common::local_calendar_day_bounds_ms(now_ms);
    // The day that ends just before today, whatever its length: after a 23-hour day, a full
    // day earlier already lies two days back.
    const auto [yesterday_start, yesterday_end] =
        common::local_calendar_day_bounds_ms(common::saturating_sub(today_start, std::int64_t{1}));
    const auto since = [now_ms](std::int64_t span_ms) {
        return window(common::saturating_sub(now_ms, span_ms), now_ms);
    };
    const JsonValue ranges{
        {"last_15_minutes", since(900'000)},       {"last_3_hours", since(10'800'000)},
        {"last_7_days", since(604'800'000)},       {"last_hour", since(3'600'000)},
        {"today", window(today_start, today_end)}, {"yesterday", window(yesterday_start, yesterday_end)}};
    const JsonValue reply{
        {"note", "Copy from_ms and to_ms out of this reply verbatim. Do not compute epoch milliseconds yourself."},
        {"now_local", format_local_datetime(now_ms)},
        {"now_ms", now_ms},
        {"ranges", ranges},
        {"timezone", utc_offset(now_ms)},
        {"vault_covers", *bounds ? window((*bounds)->first, (*bounds)->second) : JsonValue(nullptr)}};
    return protocol::to_indented_json(reply);
}

ToolText list_moments(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    auto range = range_arguments(vault, args, kMomentLimit, now_ms);
    if (!range) return std::unexpected(std::move(range.error()));
    auto moments = vault.moment_ids_in_range(range->from_ms, range->to_ms, range->limit);
    if (!moments) return common::failure(AssistantErrorKind::Store, moments.error().text());
    if (moments->empty()) return nothing_found("moments", *range, now_ms);
    JsonValue entries = JsonValue::array();
    for (auto& [moment_id, captured_at_ms] : *moments) {
        entries.push_back(JsonValue{{"captured_at_ms", captured_at_ms}, {"moment_id", std::move(moment_id)}});
    }
    return protocol::to_indented_json(entries);
}

ToolText get_transcript(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    auto range = range_arguments(vault, args, kTranscriptLimit, now_ms);
    if (!range) return std::unexpected(std::move(range.error()));
    auto lines = vault.transcripts_in_range(range->from_ms, range->to_ms, range->limit);
    if (!lines) return common::failure(AssistantErrorKind::Store, lines.error().text());
    if (lines->empty()) return nothing_found("speech", *range, now_ms);
    JsonValue entries = JsonValue::array();
    for (auto& line : *lines) {
        entries.push_back(
            JsonValue{{"at_ms", line.started_at_ms}, {"text", std::move(line.text)}, {"track", std::move(line.track)}});
    }
    return protocol::to_indented_json(entries);
}

ToolText list_activity(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    auto range = range_arguments(vault, args, kActivityLimit, now_ms);
    if (!range) return std::unexpected(std::move(range.error()));
    auto spans = vault.activity_spans(range->from_ms, range->to_ms, range->limit);
    if (!spans) return common::failure(AssistantErrorKind::Store, spans.error().text());
    if (spans->empty()) return nothing_found("activity spans", *range, now_ms);
    return protocol::to_indented_json(std::span<const protocol::ActivitySpan>(*spans));
}

ToolText list_memories(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    auto range = range_arguments(vault, args, kMemoryLimit, now_ms);
    if (!range) return std::unexpected(std::move(range.error()));
    auto memories = vault.memories(range->from_ms, range->to_ms, range->limit);
    if (!memories) return common::failure(AssistantErrorKind::Store, memories.error().text());
    if (memories->empty()) return nothing_found("memories", *range, now_ms);
    return protocol::to_indented_json(std::span<const protocol::Memory>(*memories));
}

// A reader of one moment's evidence, given the trimmed id, as the tool's text.
template <class Reader>
ToolText about_moment(const JsonValue& args, Reader read) {
    auto moment_id = require_moment_id(args);
    if (!moment_id) return std::unexpected(assistant_error(moment_id.error()));
    auto record = read(*moment_id);
    if (!record) return std::unexpected(assistant_error(record.error()));
    return protocol::to_indented_json(*record);
}

ToolText get_moment(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t) {
    return about_moment(args, [&](const std::string& id) { return moment_detail(vault, id); });
}

ToolText get_ocr(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t) {
    return about_moment(args, [&](const std::string& id) { return ocr_evidence(vault, id); });
}

ToolText get_ax_tree(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t) {
    return about_moment(args, [&](const std::string& id) { return ax_evidence(vault, id, AxDetail::DigestAndTree); });
}

ToolText get_ax_digest(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t) {
    return about_moment(args, [&](const std::string& id) { return ax_evidence(vault, id, AxDetail::DigestOnly); });
}

// The capture interval the summary tools assume for their cards.
constexpr std::int64_t kAssumedCaptureIntervalMs = 10'000;
constexpr std::size_t kAppsNamedPerSlot = 3;

void append_slot_lines(std::string& out, const store::DaySlot& slot) {
    const std::string start = ask::format_clock_ms(slot.slot_start_ms);
    if (slot.title) {
        out += fmt::format("\n{} at_ms={} \u2014 {}", start, slot.slot_start_ms, *slot.title);
        for (const std::string& bullet : slot.bullets.value_or(std::vector<std::string>{})) {
            out += fmt::format("\n    \u00b7 {}", bullet);
        }
        return;
    }
    std::vector<std::string_view> apps;
    for (const store::AppFact& app : slot.facts.apps) {
        if (apps.size() == kAppsNamedPerSlot) break;
        apps.push_back(app.name);
    }
    const std::string named = fmt::format("{}", fmt::join(apps, ", "));
    out += fmt::format("\n{} at_ms={} \u2014 [not summarised: {}] apps: {}", start, slot.slot_start_ms,
                       contract::wire_name(slot.state), named.empty() ? "none recorded" : named);
}

ToolText get_day_summary(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    const std::int64_t day_ms = time_argument(args, "day_ms").value_or(now_ms);
    const auto [day_start, day_end] = common::local_calendar_day_bounds_ms(day_ms);
    if (auto covered = check_range(vault, day_start, std::min(now_ms, day_end), now_ms); !covered) {
        return std::unexpected(std::move(covered.error()));
    }
    auto day = vault.day_summary(day_ms, kAssumedCaptureIntervalMs);
    if (!day) return common::failure(AssistantErrorKind::Store, day.error().text());
    if (day->slots.empty()) return fmt::format("Nothing was recorded on {}.", day->day);
    std::string out = fmt::format("Day {} \u2014 {} half-hours with activity.", day->day, day->slots.size());
    for (const store::DaySlot& slot : day->slots) append_slot_lines(out, slot);
    const auto unsummarised =
        std::ranges::count_if(day->slots, [](const store::DaySlot& slot) { return !slot.title.has_value(); });
    if (unsummarised > 0) {
        out += fmt::format(
            "\n\n{} of {} half-hours have no summary yet. For those, call get_slot_card with the at_ms above to read "
            "the evidence directly.",
            unsummarised, day->slots.size());
    }
    return out;
}

ToolText get_slot_card(store::ReadOnlyVault& vault, const JsonValue& args, std::int64_t now_ms) {
    const auto at_ms = time_argument(args, "at_ms");
    if (!at_ms) return common::failure(AssistantErrorKind::InvalidArguments, "get_slot_card requires at_ms");
    if (auto covered = check_range(vault, *at_ms, *at_ms, now_ms); !covered) {
        return std::unexpected(std::move(covered.error()));
    }
    auto card = vault.slot_card(*at_ms, kAssumedCaptureIntervalMs);
    if (!card) return common::failure(AssistantErrorKind::Store, card.error().text());
    const store::BackgroundStats stats =
        vault.background_stats(card_df_queries(*card), card->slot_end_ms).value_or(store::BackgroundStats::empty());
    attach_entity_candidates(*card, stats);
    return render_t2_prompt(*card, {}, "the user's language", stats);
}

using VaultTool = ToolText (*)(store::ReadOnlyVault&, const JsonValue&, std::int64_t);

struct NamedTool {
    std::string_view name;
    VaultTool run;
};

// Every tool but search_evidence, which waits on the model queue.
constexpr std::array<NamedTool, 11> kVaultTools = {{
    {"get_now", get_now},
    {"list_moments", list_moments},
    {"get_moment", get_moment},
    {"get_ocr", get_ocr},
    {"get_transcript", get_transcript},
    {"get_ax_tree", get_ax_tree},
    {"get_ax_digest", get_ax_digest},
    {"list_activity", list_activity},
    {"list_memories", list_memories},
    {"get_slot_card", get_slot_card},
    {"get_day_summary", get_day_summary},
}};

}  // namespace

std::uint64_t ToolHost::result_share() const noexcept {
    return harness::usable_tokens(budget_) / (budget_.max_rounds + 1);
}

asio::awaitable<harness::ToolOutput> ToolHost::invoke(std::string_view name, const JsonValue& args) {
    ToolText text;
    const auto* tool = std::ranges::find(kVaultTools, name, &NamedTool::name);
    if (name == "search_evidence") {
        text = co_await search_evidence(args);
    } else if (tool == kVaultTools.end()) {
        text = common::failure(AssistantErrorKind::UnknownTool, fmt::format("unknown tool `{}`", name));
    } else {
        auto job = [run = tool->run, args, now_ms = now_ms_](store::Vault& vault) {
            store::ReadOnlyVault reader(vault);
            return run(reader, args, now_ms);
        };
        text = co_await state_.vault.run(std::move(job));
    }
    if (!text) co_return std::unexpected(harness::ToolError(text.error().text()));
    co_return harness::truncate_head(*text, result_share());
}

asio::awaitable<AssistantResult<std::string>> ToolHost::search_evidence(const JsonValue& args) {
    const auto query = text_argument(args, "query");
    if (!query) co_return common::failure(AssistantErrorKind::InvalidArguments, "search_evidence requires query");
    if (query->empty()) {
        co_return common::failure(AssistantErrorKind::InvalidArguments, "search_evidence query must not be empty");
    }
    const std::uint64_t limit = limit_argument(args, kSearchLimit);
    const auto from_ms = time_argument(args, "from_ms");
    const auto to_ms = time_argument(args, "to_ms");

    const auto searched = search_range(from_ms, to_ms);
    std::optional<ToolRange> range;
    if (searched) {
        auto check = [searched = *searched, now_ms = now_ms_](store::Vault& vault) {
            store::ReadOnlyVault reader(vault);
            return check_range(reader, searched.from_ms, searched.to_ms, now_ms);
        };
        auto coverage = co_await state_.vault.run(std::move(check));
        if (!coverage) co_return std::unexpected(std::move(coverage.error()));
        range =
            ToolRange{.from_ms = searched->from_ms, .to_ms = searched->to_ms, .limit = limit, .coverage = *coverage};
    }

    // The range is searched in, so its own best matches come back whatever ranks higher outside it.
    const auto hits = co_await search_hits(state_.recall, *query, limit, searched);
    if (hits.empty() && range) co_return nothing_found("matches", *range, now_ms_);
    co_return protocol::to_indented_json(std::span<const protocol::SearchHit>(hits));
}

}  // namespace vantorel::daemon
