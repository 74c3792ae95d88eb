#include "vantorel/store/summaries/summaries.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "vantorel/common/clock.hpp"
#include "core/query.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/activity/accessibility_digest.hpp"
#include "vantorel/store/summaries/slot_card.hpp"
#include "vantorel/store/summaries/summary_json.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"
#include "vantorel/store/summaries/summary_card_parsing.hpp"

namespace vantorel::store {

using common::saturating_add;

namespace {

constexpr std::int64_t kMaxInstant = std::numeric_limits<std::int64_t>::max();

// What a card builder that threw (it only can for memory) hands back instead of the exception.
StoreError card_build_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return StoreError::io(std::make_error_code(std::errc::not_enough_memory), "card build thread panicked");
    } catch (...) {
        return StoreError::io(std::make_error_code(std::errc::io_error), "card build thread panicked");
    }
}
constexpr std::size_t kAccessibilityTextChars = 400;

std::optional<double> widened(std::optional<float> value) {
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

std::optional<float> narrowed(std::optional<double> value) {
    return value ? std::optional<float>(static_cast<float>(*value)) : std::nullopt;
}

std::optional<std::vector<T2Thread>> stored_threads(std::string_view json) {
    auto threads = read_summary_threads(json);
    return threads ? std::optional(std::move(*threads)) : std::nullopt;
}

std::optional<std::vector<T2Entity>> stored_entities(std::string_view json) {
    auto entities = read_summary_entities(json);
    return entities ? std::optional(std::move(*entities)) : std::nullopt;
}

// A stored list column: nothing when null or unreadable.
template <class Decode>
auto decoded(const std::optional<std::string>& column, Decode decode) -> decltype(decode(std::string_view{})) {
    if (!column) return std::nullopt;
    return decode(*column);
}

SlotMomentRow read_moment_row(Statement& s) {
    return SlotMomentRow{.id = s.text(0),
                         .captured_at_ms = s.int64(1),
                         .application_name = s.optional_text(2),
                         .bundle_identifier = s.optional_text(3),
                         .window_title = s.optional_text(4),
                         .url = s.optional_text(5),
                         .document = s.optional_text(6),
                         .ocr_text = s.optional_text(7),
                         .has_ax = s.int64(8) != 0};
}

// The rows of a moment (consecutive) as one, their OCR texts joined by line feeds.
std::vector<SlotMomentRow> one_row_a_moment(std::vector<SlotMomentRow> texts) {
    std::vector<SlotMomentRow> rows;
    for (SlotMomentRow& row : texts) {
        if (rows.empty() || rows.back().id != row.id) {
            rows.push_back(std::move(row));
            continue;
        }
        std::optional<std::string>& joined = rows.back().ocr_text;
        if (!row.ocr_text) continue;
        if (!joined) {
            joined = std::move(row.ocr_text);
            continue;
        }
        joined->push_back('\n');
        *joined += *row.ocr_text;
    }
    return rows;
}

struct HeardSpan {
    std::int64_t started_at_ms = 0;
    std::int64_t ended_at_ms = 0;
};

// Marks the rows (in capture order) captured while a span (by start, both ends inclusive) was
// heard: a row is heard when the latest end among the spans started by its capture reaches it.
void mark_heard(std::vector<SlotMomentRow>& rows, const std::vector<HeardSpan>& spans) {
    auto next = spans.begin();
    std::int64_t latest_end = std::numeric_limits<std::int64_t>::min();
    for (SlotMomentRow& row : rows) {
        for (; next != spans.end() && next->started_at_ms <= row.captured_at_ms; ++next) {
            latest_end = std::max(latest_end, next->ended_at_ms);
        }
        row.has_audio = latest_end >= row.captured_at_ms;
    }
}

constexpr const char* kUpsertSummary =
    "INSERT INTO slot_summaries (id, slot_start_ms, slot_end_ms, local_day, state, generation, schema_version, "
    "facts_json, theme_key, artifacts_json, title, bullets_json, category, confidence, evidence_json, producer, "
    "produced_at_ms, latency_ms) "
    "VALUES (?1, ?2, ?3, ?4, 'done', 1, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
    "ON CONFLICT(slot_start_ms) DO UPDATE SET slot_end_ms = excluded.slot_end_ms, local_day = excluded.local_day, "
    "state = excluded.state, schema_version = excluded.schema_version, facts_json = excluded.facts_json, "
    "theme_key = excluded.theme_key, artifacts_json = excluded.artifacts_json, title = excluded.title, "
    "bullets_json = excluded.bullets_json, category = excluded.category, confidence = excluded.confidence, "
    "evidence_json = excluded.evidence_json, producer = excluded.producer, "
    "produced_at_ms = excluded.produced_at_ms, latency_ms = excluded.latency_ms, "
    "generation = slot_summaries.generation + 1, description = NULL, threads_json = NULL, entities_json = NULL, "
    "decisions_json = NULL, not_captured_json = NULL";

StoreResult<void> write_summary_row(Database& db, const SlotCard& card, const T2Card& summary,
                                    std::string_view producer, std::int64_t produced_at_ms,
                                    std::optional<std::int64_t> latency_ms) {
    VANTOREL_TRY_VOID(execute(db, kUpsertSummary, common::new_uuid_v7(), card.slot_start_ms, card.slot_end_ms,
                              card.local_day, std::int64_t{1}, stored_json(card.facts), card.theme_key,
                              stored_json(summary.artifacts), std::string(common::trim_white_space(summary.title)),
                              stored_json(summary.bullets), summary.category, widened(summary.confidence),
                              stored_json(card.evidence), std::string(producer), produced_at_ms, latency_ms));
    return {};
}

StoredSlotOverlay read_overlay(Statement& s) {
    const std::int64_t schema_version = s.int64(3);
    StoredSlotOverlay overlay{.slot_end_ms = s.int64(1),
                              .title = s.optional_text(4),
                              .bullets = decoded(s.optional_text(5), decode_text_list),
                              .category = s.optional_text(6),
                              .state = parse_slot_summary_state(s.text(2))};
    const auto description = s.optional_text(7);
    const auto threads = s.optional_text(8);
    const auto entities = s.optional_text(9);
    const auto decisions = s.optional_text(10);
    const auto not_captured = s.optional_text(11);
    if (schema_version >= 2) {
        if (description && !description->empty()) overlay.description = description;
        overlay.threads = decoded(threads, stored_threads);
        overlay.entities = decoded(entities, stored_entities);
        overlay.decisions = decoded(decisions, decode_text_list);
        overlay.not_captured = decoded(not_captured, decode_text_list);
    }
    return overlay;
}

// The overlay's title when it is usable: present and not blank, trimmed.
std::optional<std::string> usable_title(const StoredSlotOverlay* overlay) {
    if (overlay == nullptr || !overlay->title) return std::nullopt;
    const std::string_view trimmed = common::trim_white_space(*overlay->title);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void lend_summary_fields(DaySlot& slot, const StoredSlotOverlay& overlay) {
    slot.bullets = overlay.bullets;
    slot.category = overlay.category;
    slot.description = overlay.description;
    slot.threads = overlay.threads;
    slot.entities = overlay.entities;
    slot.decisions = overlay.decisions;
    slot.not_captured = overlay.not_captured;
}

std::optional<std::string> anchor_of(const SlotCard& card) {
    if (card.evidence.moment_ids.empty()) return std::nullopt;
    return card.evidence.moment_ids.front();
}

std::optional<DaySlot> day_slot_of(std::int64_t start_ms, const SlotCard* card, const StoredSlotOverlay* overlay) {
    const std::optional<std::string> title = usable_title(overlay);
    if (!title && (card == nullptr || card->state == SlotState::NoData || card->facts.moment_count == 0)) {
        return std::nullopt;
    }
    DaySlot slot{.slot_start_ms = start_ms};
    if (title) {
        slot.state = overlay->state == SlotSummaryState::Failed ? SlotSummaryState::Failed : SlotSummaryState::Done;
        slot.title = title;
    } else {
        slot.state = summary_state_of(card->state);
    }
    if (card != nullptr) {
        slot.facts = card->facts;
        slot.anchor_moment_id = anchor_of(*card);
        slot.slot_end_ms = card->slot_end_ms;
    } else {
        slot.slot_end_ms = overlay->slot_end_ms.value_or(saturating_add(start_ms, kHalfHourSlotMs));
    }
    if (overlay != nullptr) lend_summary_fields(slot, *overlay);
    return slot;
}

// Stored text lists of an export's summary: empty when null or unreadable.
std::vector<std::string> text_list_or_empty(const std::optional<std::string>& column) {
    return decoded(column, decode_text_list).value_or(std::vector<std::string>{});
}

}  // namespace

DaySummary assemble_day_summary(std::string day_key, std::int64_t day_start_ms, std::int64_t day_end_ms,
                                const std::vector<SlotCard>& cards,
                                const std::map<std::int64_t, StoredSlotOverlay>& overlays) {
    std::map<std::int64_t, const SlotCard*> by_start;
    for (const SlotCard& card : cards) by_start.emplace(card.slot_start_ms, &card);
    std::set<std::int64_t> starts;
    for (const auto& [start, card] : by_start) starts.insert(start);
    for (const auto& [start, overlay] : overlays) starts.insert(start);

    DaySummary day{.day = std::move(day_key), .day_start_ms = day_start_ms, .day_end_ms = day_end_ms};
    for (const std::int64_t start : starts) {
        const auto card = by_start.find(start);
        const auto overlay = overlays.find(start);
        auto slot = day_slot_of(start, card == by_start.end() ? nullptr : card->second,
                                overlay == overlays.end() ? nullptr : &overlay->second);
        if (slot) day.slots.push_back(std::move(*slot));
    }
    return day;
}

std::vector<std::size_t> day_card_run_lengths(std::size_t count) {
    if (count == 0) return {};
    const std::size_t workers = std::min(count, kDayCardThreads);
    const std::size_t run = std::max<std::size_t>((count + workers - 1) / workers, 1);
    std::vector<std::size_t> runs;
    for (std::size_t done = 0; done < count; done += run) runs.push_back(std::min(run, count - done));
    return runs;
}

Summaries::Summaries(VaultCore& core, std::optional<std::int64_t> slot_cutover_ms, Moments& moments, Activity& activity,
                     AccessibilitySnapshots& snapshots)
    : core_(core), cutover_ms_(slot_cutover_ms), moments_(moments), activity_(activity), snapshots_(snapshots) {
    core_.add_derived_cache(card_cache_);
}

StoreResult<std::vector<SlotMomentRow>> Summaries::slot_moment_rows(std::int64_t start_ms, std::int64_t end_ms) {
    auto r = core_.reader();
    // One row for each OCR text of a moment, joined here rather than by group_concat: its
    // buffer is allocated anew for every moment, and the connection locks and wipes each
    // allocation, which made this most of a day summary's time.
    // What a clearing under way takes is no source of a summary.
    const WithheldRanges& withheld = core_.withheld();
    VANTOREL_TRY(texts,
                 query_rows(r.db(),
                            Cached{"SELECT m.id, m.captured_at_ms, m.application_name, m.bundle_identifier, "
                                   "m.window_title, m.url, m.document, te.text, "
                                   "m.accessibility_artifact_id IS NOT NULL "
                                   "FROM moments m LEFT JOIN text_evidence te "
                                   "ON te.moment_id = m.id AND te.source = 'ocr' "
                                   "WHERE m.captured_at_ms >= ?1 AND m.captured_at_ms < ?2" +
                                   withheld.sql_leaving_out("m.captured_at_ms") + " ORDER BY m.captured_at_ms, m.id"},
                            read_moment_row, start_ms, end_ms));
    std::vector<SlotMomentRow> rows = one_row_a_moment(std::move(texts));
    // The segments heard in the span, in one statement: no index finds segments by time, so a
    // look-up for each moment would read every segment again for each moment.
    VANTOREL_TRY(spans,
                 query_rows(
                     r.db(),
                     Cached{"SELECT started_at_ms, ended_at_ms FROM audio_segments "
                            "WHERE started_at_ms < ?2 AND ended_at_ms >= ?1" +
                            withheld.sql_leaving_out("started_at_ms", "ended_at_ms") + " ORDER BY started_at_ms"},
                     [](Statement& s) { return HeardSpan{.started_at_ms = s.int64(0), .ended_at_ms = s.int64(1)}; },
                     start_ms, end_ms));
    mark_heard(rows, spans);
    return rows;
}

StoreResult<void> Summaries::put_t2_summary_v2(const SlotCard& card, const T2CardV2& summary, std::string_view producer,
                                               std::int64_t produced_at_ms, std::optional<std::int64_t> latency_ms) {
    const T2Card older{.title = summary.title,
                       .bullets = derived_bullets(summary),
                       .category = summary.category,
                       .confidence = summary.confidence};
    auto w = core_.writer();
    VANTOREL_TRY(transaction, Transaction::begin(w.db()));
    VANTOREL_TRY_VOID(write_summary_row(w.db(), card, older, producer, produced_at_ms, latency_ms));
    VANTOREL_TRY_VOID(execute(w.db(),
                              "UPDATE slot_summaries SET schema_version = 2, description = ?1, threads_json = ?2, "
                              "entities_json = ?3, decisions_json = ?4, not_captured_json = ?5 "
                              "WHERE slot_start_ms = ?6",
                              std::string(common::trim_white_space(summary.description)), stored_json(summary.threads),
                              stored_json(summary.entities), stored_json(summary.decisions),
                              stored_json(summary.not_captured), card.slot_start_ms));
    return transaction.commit();
}

StoreResult<std::vector<PrevCard>> Summaries::previous_slot_titles(std::int64_t before_ms, std::uint64_t limit) {
    auto r = core_.reader();
    VANTOREL_TRY(cards, query_rows(
                            r.db(),
                            "SELECT slot_start_ms, title FROM slot_summaries WHERE title IS NOT NULL "
                            "AND TRIM(title) <> '' AND slot_start_ms < ?1" +
                                core_.withheld().sql_leaving_out("slot_start_ms", "slot_end_ms") +
                                " ORDER BY slot_start_ms DESC LIMIT ?2",
                            [](Statement& s) { return PrevCard{.time = hhmm(s.int64(0)), .title = s.text(1)}; },
                            before_ms, limit_parameter(limit, kMaxInstant)));
    std::reverse(cards.begin(), cards.end());
    return cards;
}

StoreResult<std::map<std::int64_t, StoredSlotOverlay>> Summaries::slot_overlays_for_day(std::int64_t day_start_ms,
                                                                                        std::int64_t day_end_ms) {
    auto r = core_.reader();
    VANTOREL_TRY(rows,
                 query_rows(
                     r.db(),
                     "SELECT slot_start_ms, slot_end_ms, state, schema_version, title, bullets_json, "
                     "category, description, threads_json, entities_json, decisions_json, "
                     "not_captured_json FROM slot_summaries WHERE slot_start_ms >= ?1 AND slot_start_ms < ?2" +
                         core_.withheld().sql_leaving_out("slot_start_ms", "slot_end_ms") + " ORDER BY slot_start_ms",
                     [](Statement& s) {
                         return std::pair{s.int64(0), read_overlay(s)};
                     },
                     day_start_ms, day_end_ms));
    std::map<std::int64_t, StoredSlotOverlay> overlays;
    for (auto& [start, overlay] : rows) overlays.insert_or_assign(start, std::move(overlay));
    return overlays;
}

StoreResult<std::vector<SlotCard>> Summaries::build_day_cards(const std::vector<SlotMomentRow>& rows,
                                                              std::int64_t capture_interval_ms) {
    std::map<std::int64_t, std::vector<SlotMomentRow>> groups;
    for (const SlotMomentRow& row : rows) {
        groups[slot_start_for_duration(row.captured_at_ms, slot_length_for(row.captured_at_ms, cutover_ms_))].push_back(
            row);
    }
    using Group = std::pair<const std::int64_t, std::vector<SlotMomentRow>>;
    std::vector<const Group*> ordered;
    for (const Group& group : groups) ordered.push_back(&group);

    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
        StoreResult<std::vector<SlotCard>> cards = std::vector<SlotCard>{};
        std::exception_ptr failure;
    };
    std::vector<Run> runs;
    std::size_t next = 0;
    for (const std::size_t length : day_card_run_lengths(ordered.size())) {
        runs.push_back(Run{.first = next, .count = length});
        next += length;
    }
    const auto build_run = [&](Run& run) {
        try {
            for (std::size_t i = run.first; i < run.first + run.count; ++i) {
                const std::int64_t group_start = ordered[i]->first;
                const std::int64_t length = slot_length_for(group_start, cutover_ms_);
                const std::int64_t start = slot_start_for_duration(group_start, length);
                const std::int64_t end = saturating_add(start, length);
                auto idle = activity_.idle_overlap_ms(start, end);
                if (!idle) {
                    run.cards = std::unexpected(idle.error());
                    return;
                }
                run.cards->push_back(build_slot_card_with_end(start, end, ordered[i]->second, *idle,
                                                              capture_interval_ms, SlotCardTimeline::LeftOut));
            }
        } catch (...) {
            run.failure = std::current_exception();
        }
    };
    try {
        std::vector<std::jthread> workers;
        workers.reserve(runs.size());
        for (Run& run : runs) workers.emplace_back(build_run, std::ref(run));
    } catch (const std::system_error& error) {
        // The threads already made are joined as the vector goes.
        return std::unexpected(StoreError::io(error.code(), "could not start the card builders"));
    }
    std::vector<SlotCard> cards;
    for (Run& run : runs) {
        if (run.failure) return std::unexpected(card_build_failure(run.failure));
        if (!run.cards) return std::unexpected(run.cards.error());
        for (SlotCard& card : *run.cards) cards.push_back(std::move(card));
    }
    std::stable_sort(cards.begin(), cards.end(),
                     [](const SlotCard& a, const SlotCard& b) { return a.slot_start_ms < b.slot_start_ms; });
    return cards;
}

StoreResult<DaySummary> Summaries::day_summary(std::int64_t day_ms, std::int64_t capture_interval_ms) {
    std::string day_key = local_day_for(day_ms);
    const auto [start_ms, end_ms] = local_day_bounds(day_ms);
    VANTOREL_TRY(rows, slot_moment_rows(start_ms, end_ms));
    VANTOREL_TRY(cards, build_day_cards(rows, capture_interval_ms));
    VANTOREL_TRY(overlays, slot_overlays_for_day(start_ms, end_ms));
    return assemble_day_summary(std::move(day_key), start_ms, end_ms, cards, overlays);
}

StoreResult<SummaryHistoryPage> Summaries::summary_history(std::optional<std::int64_t> before_ms, std::uint64_t limit,
                                                           std::int64_t capture_interval_ms) {
    const std::uint64_t days_to_visit = limit == 0 ? 1 : std::min(limit, kMaxHistoryDays);
    std::int64_t cursor = before_ms.value_or(kMaxInstant);
    SummaryHistoryPage page;
    for (std::uint64_t visited = 0; visited < days_to_visit; ++visited) {
        VANTOREL_TRY(latest, moments_.latest_before(cursor));
        if (!latest) break;
        VANTOREL_TRY(day, day_summary(*latest, capture_interval_ms));
        cursor = day.day_start_ms;
        if (!day.slots.empty()) page.days.push_back(std::move(day));
    }
    VANTOREL_TRY(older, moments_.latest_before(cursor));
    page.has_more = older.has_value();
    if (page.has_more) page.next_before_ms = cursor;
    return page;
}

StoreResult<SlotSummaryExport> Summaries::slot_summary_export(std::int64_t at_ms, std::int64_t capture_interval_ms) {
    VANTOREL_TRY(card, slot_card(at_ms, capture_interval_ms));
    SlotSummaryExport exported{.slot_start_ms = card.slot_start_ms,
                               .slot_end_ms = card.slot_end_ms,
                               .state = summary_state_of(card.state),
                               .facts = {.apps = card.facts.apps, .moment_count = card.facts.moment_count}};
    auto r = core_.reader();
    VANTOREL_TRY(stmt, prepare_bound(r.db(),
                                     "SELECT state, generation, schema_version, title, bullets_json, artifacts_json, "
                                     "category, description, threads_json, entities_json, decisions_json, "
                                     "not_captured_json, confidence, produced_at_ms, producer, latency_ms, "
                                     "slot_end_ms FROM slot_summaries WHERE slot_start_ms = ?1" +
                                         core_.withheld().sql_leaving_out("slot_start_ms", "slot_end_ms"),
                                     card.slot_start_ms));
    VANTOREL_TRY(found, stmt.step());
    if (!found) return exported;

    exported.state = parse_slot_summary_state(stmt.text(0)).value_or(SlotSummaryState::Degraded);
    exported.generation = stmt.int64(1);
    const std::int64_t schema_version = stmt.int64(2);
    exported.schema_version = schema_version;
    const auto title = stmt.optional_text(3);
    const auto category = stmt.optional_text(6);
    const auto confidence = narrowed(stmt.optional_number(12));
    // Each stored shape holds its own lists, empty or not, and none of the other's.
    if (title && schema_version < 2) {
        exported.summary = SummaryCard{.title = *title,
                                       .artifacts = text_list_or_empty(stmt.optional_text(5)),
                                       .bullets = text_list_or_empty(stmt.optional_text(4)),
                                       .category = category,
                                       .confidence = confidence};
    } else if (title) {
        exported.summary =
            SummaryCard{.title = *title,
                        .description = stmt.optional_text(7).value_or(""),
                        .threads = decoded(stmt.optional_text(8), stored_threads).value_or(std::vector<T2Thread>{}),
                        .entities = decoded(stmt.optional_text(9), stored_entities).value_or(std::vector<T2Entity>{}),
                        .decisions = text_list_or_empty(stmt.optional_text(10)),
                        .not_captured = text_list_or_empty(stmt.optional_text(11)),
                        .category = category,
                        .confidence = confidence};
    }
    exported.produced_at_ms = stmt.optional_int64(13);
    exported.producer = stmt.optional_text(14);
    exported.latency_ms = stmt.optional_int64(15);
    exported.slot_end_ms = stmt.optional_int64(16).value_or(card.slot_end_ms);
    VANTOREL_TRY_VOID(stmt.columns_ok());
    return exported;
}

void Summaries::enrich_with_accessibility(SlotMomentRow& row) {
    auto bytes = snapshots_.bytes_for_moment(row.id);
    if (!bytes || !*bytes) return;
    const std::string_view snapshot(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    AccessibilityDigest digest = parse_accessibility_digest(snapshot);
    row.selected_text = std::move(digest.selected_text);
    row.focused_value = std::move(digest.focused_value);
    const std::vector<std::string> lines = accessibility_text_lines(snapshot);
    std::size_t chars = 0;
    for (const std::string& line : lines) chars += common::count_scalars(line);
    if (chars < kAccessibilityTextChars) return;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += lines[i];
    }
    row.ocr_text = std::move(text);
    row.text_from_ax = true;
}

StoreResult<SlotCard> Summaries::slot_card(std::int64_t at_ms, std::int64_t capture_interval_ms) {
    return slot_card_at(at_ms, capture_interval_ms, common::now_ms());
}

StoreResult<SlotCard> Summaries::slot_card_at(std::int64_t at_ms, std::int64_t capture_interval_ms, std::int64_t now) {
    const auto [start_ms, end_ms] = slot_bounds_for(at_ms, cutover_ms_);
    const bool settled = now >= saturating_add(end_ms, kSlotSettledAfterMs);
    SlotCardCache::Lookup cached = card_cache_.find(start_ms);
    if (settled && cached.card) return std::move(*cached.card);

    VANTOREL_TRY(rows, slot_moment_rows(start_ms, end_ms));
    for (SlotMomentRow& row : rows) {
        if (row.has_ax) enrich_with_accessibility(row);
    }
    VANTOREL_TRY(idle_ms, activity_.idle_overlap_ms(start_ms, end_ms));
    SlotCard card = build_slot_card_with_end(start_ms, end_ms, rows, idle_ms, capture_interval_ms);
    if (settled) card_cache_.store(start_ms, card, cached.generation);
    return card;
}

}  // namespace vantorel::store
