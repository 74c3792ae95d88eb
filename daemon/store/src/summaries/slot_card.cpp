#include "vantorel/store/summaries/slot_card.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "vantorel/common/saturating.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/line_dedup.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/place_text.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::store {

using common::saturating_add;
using common::saturating_sub;

namespace {

constexpr std::size_t kTopCount = 6;
constexpr std::size_t kMinPicked = 4;  // characters of a selected or typed text worth keeping
constexpr float kIdleRatioLimit = 0.8F;

struct Piece {
    std::string key;
    std::string app;
    std::string title;
    std::vector<std::size_t> rows;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    // Filled by the text pass.
    std::vector<std::size_t> line_indices;
    std::optional<std::string> selected;
    std::optional<std::string> typing;
};

// A gap belongs before the piece at `position` (after the last when it equals the count).
struct PlacedGap {
    std::size_t position = 0;
    GapEntry gap;
};

std::string_view app_key(const SlotMomentRow& row) {
    if (row.bundle_identifier) return *row.bundle_identifier;
    if (row.application_name) return *row.application_name;
    return {};
}

std::string_view place_key(const SlotMomentRow& row) {
    if (row.url) return *row.url;
    if (row.document) return *row.document;
    if (row.window_title) return *row.window_title;
    return {};
}

std::string piece_key(const SlotMomentRow& row) {
    std::string key(app_key(row));
    key += '|';
    key += place_key(row);
    return key;
}

std::string display_app(const SlotMomentRow& row) {
    if (row.application_name) return *row.application_name;
    if (row.bundle_identifier) return *row.bundle_identifier;
    return "unknown";
}

std::string place_title(const SlotMomentRow& row) {
    for (const auto* candidate : {&row.url, &row.document, &row.window_title}) {
        if (!*candidate) continue;
        const std::string place = shorten_place(**candidate);
        if (!is_opaque_id(place) && !is_chrome_noise(place)) return clip(place, 80);
    }
    return {};
}

std::int64_t length_of(const Piece& piece) {
    return saturating_sub(piece.end_ms, piece.start_ms);
}

// Pieces of consecutive moments sharing a key, and the gaps of more than 45 s between them.
void cut_pieces(std::int64_t start_ms, std::int64_t end_ms, std::span<const SlotMomentRow> rows,
                std::int64_t interval_ms, std::vector<Piece>& pieces, std::vector<PlacedGap>& gaps) {
    const auto run_out = [&](std::int64_t last_capture_ms) {
        return std::min(end_ms, saturating_add(last_capture_ms, interval_ms));
    };
    if (saturating_sub(rows.front().captured_at_ms, start_ms) > kSlotGapMs) {
        gaps.push_back({0, {start_ms, rows.front().captured_at_ms}});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SlotMomentRow& row = rows[i];
        bool after_gap = false;
        if (!pieces.empty() && saturating_sub(row.captured_at_ms, rows[i - 1].captured_at_ms) > kSlotGapMs) {
            Piece& current = pieces.back();
            current.end_ms = run_out(rows[i - 1].captured_at_ms);
            gaps.push_back({pieces.size(), {current.end_ms, row.captured_at_ms}});
            after_gap = true;
        }
        std::string key = piece_key(row);
        if (!pieces.empty() && !after_gap && pieces.back().key == key) {
            pieces.back().end_ms = row.captured_at_ms;
            pieces.back().rows.push_back(i);
            continue;
        }
        if (!pieces.empty() && !after_gap) pieces.back().end_ms = row.captured_at_ms;
        pieces.push_back(Piece{.key = std::move(key),
                               .app = display_app(row),
                               .title = place_title(row),
                               .rows = {i},
                               .start_ms = row.captured_at_ms,
                               .end_ms = row.captured_at_ms});
    }
    pieces.back().end_ms = run_out(rows.back().captured_at_ms);
    if (saturating_sub(end_ms, pieces.back().end_ms) > kSlotGapMs) {
        gaps.push_back({pieces.size(), {pieces.back().end_ms, end_ms}});
    }
}

// The OCR text's lines: split at line feeds, a carriage return before one dropped with it, no
// empty line after a final line feed.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        visit(line);
        if (feed == std::string_view::npos) return;
        text.remove_prefix(feed + 1);
    }
}

// A selected or typed text the first time it appears in the slot, clipped; nothing otherwise.
std::optional<std::string> first_showing(const std::optional<std::string>& text, std::set<std::string>& seen) {
    if (!text) return std::nullopt;
    std::string normalised = normalise_line(*text);
    if (common::count_scalars(normalised) < kMinPicked || !seen.insert(normalised).second) return std::nullopt;
    return clip(normalised, 240);
}

void collect_text(std::vector<Piece>& pieces, std::span<const SlotMomentRow> rows, LineDedup& dedup) {
    std::set<std::string> seen_selected;
    std::set<std::string> seen_typing;
    for (Piece& piece : pieces) {
        for (const std::size_t index : piece.rows) {
            const SlotMomentRow& row = rows[index];
            if (row.ocr_text) {
                for_each_line(*row.ocr_text, [&](std::string_view line) {
                    if (const auto created = dedup.observe(line)) piece.line_indices.push_back(*created);
                });
            }
            if (auto selected = first_showing(row.selected_text, seen_selected)) piece.selected = std::move(selected);
            if (auto typing = first_showing(row.focused_value, seen_typing)) piece.typing = std::move(typing);
        }
    }
}

std::size_t ocr_chars(const SlotMomentRow& row) {
    return row.ocr_text ? common::count_scalars(*row.ocr_text) : 0;
}

RunRow run_row_of(const Piece& piece, std::span<const SlotMomentRow> rows, const LineDedup& dedup) {
    std::size_t anchor = piece.rows.front();
    for (const std::size_t index : piece.rows) {
        if (ocr_chars(rows[index]) >= ocr_chars(rows[anchor])) anchor = index;
    }
    RunRow run{.moment_id = rows[anchor].id,
               .start_ms = piece.start_ms,
               .end_ms = piece.end_ms,
               .app = piece.app,
               .title = piece.title,
               .selected = piece.selected,
               .typing = piece.typing};
    for (const std::size_t index : piece.line_indices) {
        run.lines.push_back(dedup.lines()[index]);
        run.line_frames.push_back(index < dedup.counts().size() ? dedup.counts()[index] : 1);
        run.total_chars += common::count_scalars(run.lines.back());
    }
    std::size_t from_ax = 0;
    std::size_t from_ocr = 0;
    for (const std::size_t index : piece.rows) {
        if (!rows[index].ocr_text) continue;
        ++(rows[index].text_from_ax ? from_ax : from_ocr);
    }
    run.text_source = from_ax == 0 ? (from_ocr == 0 ? "none" : "ocr") : (from_ocr == 0 ? "ax" : "mixed");
    return run;
}

std::vector<TimelineEntry> timeline_of(const std::vector<Piece>& pieces, const std::vector<PlacedGap>& gaps,
                                       std::span<const SlotMomentRow> rows, const LineDedup& dedup) {
    std::vector<TimelineEntry> timeline;
    auto gap = gaps.begin();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (; gap != gaps.end() && gap->position <= i; ++gap) timeline.emplace_back(gap->gap);
        timeline.emplace_back(run_row_of(pieces[i], rows, dedup));
    }
    for (; gap != gaps.end(); ++gap) timeline.emplace_back(gap->gap);
    return timeline;
}

// The six most frequent candidates (count, then text), opaque ids and browser noise skipped.
template <class Candidate>
std::vector<std::string> top_values(std::span<const SlotMomentRow> rows,
                                    const std::optional<std::string> SlotMomentRow::*field, Candidate candidate_of) {
    std::map<std::string, std::uint64_t> counts;
    for (const SlotMomentRow& row : rows) {
        if (!(row.*field)) continue;
        std::string candidate = candidate_of(*(row.*field));
        if (is_opaque_id(candidate) || is_chrome_noise(candidate)) continue;
        ++counts[std::move(candidate)];
    }
    std::vector<std::pair<std::string, std::uint64_t>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> top;
    for (std::size_t i = 0; i < ranked.size() && i < kTopCount; ++i) top.push_back(std::move(ranked[i].first));
    return top;
}

float idle_ratio_of(std::int64_t idle_ms, std::int64_t start_ms, std::int64_t end_ms) {
    const std::int64_t span = std::max<std::int64_t>(saturating_sub(end_ms, start_ms), 1);
    const float ratio = static_cast<float>(idle_ms) / static_cast<float>(span);
    return std::clamp(ratio, 0.0F, 1.0F);
}

SlotFacts build_facts(std::span<const SlotMomentRow> rows, const std::vector<Piece>& pieces, std::int64_t start_ms,
                      std::int64_t end_ms, std::int64_t idle_ms) {
    SlotFacts facts;
    std::map<std::string, AppFact> apps;
    for (const Piece& piece : pieces) {
        auto [entry, inserted] = apps.try_emplace(piece.app);
        if (inserted)
            entry->second = AppFact{.name = piece.app, .bundle_identifier = rows[piece.rows.front()].bundle_identifier};
        entry->second.ms = saturating_add(entry->second.ms, length_of(piece));
    }
    for (auto& [name, fact] : apps) facts.apps.push_back(std::move(fact));
    std::stable_sort(facts.apps.begin(), facts.apps.end(),
                     [](const AppFact& a, const AppFact& b) { return a.ms > b.ms; });
    if (facts.apps.size() > kTopCount) facts.apps.resize(kTopCount);

    facts.top_windows = top_values(rows, &SlotMomentRow::window_title,
                                   [](const std::string& title) { return clip(common::trim_white_space(title), 90); });
    facts.top_documents = top_values(rows, &SlotMomentRow::document, shorten_place);
    facts.top_urls = top_values(rows, &SlotMomentRow::url, shorten_place);
    for (const SlotMomentRow& row : rows) {
        facts.audio_moment_count += row.has_audio ? 1 : 0;
        facts.ocr_moment_count += ocr_chars(row) > 0 ? 1 : 0;
        facts.ax_moment_count += row.has_ax ? 1 : 0;
    }
    facts.has_audio = facts.audio_moment_count > 0;
    facts.moment_count = rows.size();
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        facts.switch_count += pieces[i].app != pieces[i + 1].app ? 1 : 0;
    for (const Piece& piece : pieces) facts.longest_focus_ms = std::max(facts.longest_focus_ms, length_of(piece));
    facts.idle_ratio = idle_ratio_of(idle_ms, start_ms, end_ms);
    return facts;
}

std::vector<Revisit> build_revisits(const std::vector<Piece>& pieces) {
    std::unordered_map<std::string, Revisit> by_key;
    for (const Piece& piece : pieces) {
        auto [entry, inserted] = by_key.try_emplace(piece.key);
        if (inserted)
            entry->second.target = piece.title.empty() ? piece.app : piece.app + " · " + clip(piece.title, 52);
        Revisit& revisit = entry->second;
        ++revisit.visits;
        revisit.total_ms = saturating_add(revisit.total_ms, length_of(piece));
        revisit.at_ms.push_back(piece.start_ms);
    }
    std::vector<Revisit> revisits;
    for (auto& [key, revisit] : by_key) {
        if (revisit.visits >= 2) revisits.push_back(std::move(revisit));
    }
    std::sort(revisits.begin(), revisits.end(), [](const Revisit& a, const Revisit& b) {
        return a.total_ms != b.total_ms ? a.total_ms > b.total_ms : a.target < b.target;
    });
    if (revisits.size() > kTopCount) revisits.resize(kTopCount);
    return revisits;
}

SlotState state_of(std::span<const SlotMomentRow> rows, float idle_ratio) {
    std::unordered_set<std::uint64_t> contents;
    for (const SlotMomentRow& row : rows) contents.insert(row.content_hash());
    return rows.size() >= 3 && contents.size() >= 2 && idle_ratio < kIdleRatioLimit ? SlotState::Ready
                                                                                    : SlotState::SkippedIdle;
}

}  // namespace

SlotCard build_slot_card_with_end(std::int64_t slot_start_ms, std::int64_t slot_end_ms,
                                  std::span<const SlotMomentRow> rows, std::int64_t idle_ms,
                                  std::int64_t capture_interval_ms, SlotCardTimeline timeline) {
    SlotCard card{
        .slot_start_ms = slot_start_ms, .slot_end_ms = slot_end_ms, .local_day = local_day_for(slot_start_ms)};
    if (rows.empty()) return card;

    std::vector<Piece> pieces;
    std::vector<PlacedGap> gaps;
    cut_pieces(slot_start_ms, slot_end_ms, rows, std::max<std::int64_t>(capture_interval_ms, 1'000), pieces, gaps);
    if (timeline == SlotCardTimeline::Built) {
        LineDedup dedup;
        collect_text(pieces, rows, dedup);
        card.timeline = timeline_of(pieces, gaps, rows, dedup);
    }

    card.facts = build_facts(rows, pieces, slot_start_ms, slot_end_ms, idle_ms);
    card.state = state_of(rows, card.facts.idle_ratio);
    const Piece* longest = &pieces.front();
    for (const Piece& piece : pieces) {
        if (length_of(piece) >= length_of(*longest)) longest = &piece;
    }
    card.theme_key = longest->key;
    card.revisits = build_revisits(pieces);
    for (const SlotMomentRow& row : rows) card.evidence.moment_ids.push_back(row.id);
    return card;
}

}  // namespace vantorel::store
