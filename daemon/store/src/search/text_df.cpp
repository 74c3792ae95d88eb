#include "vantorel/store/search/text_df.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/search/line_dedup.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/text_df_slots.hpp"
#include "vantorel/store/search/tokenize.hpp"

namespace vantorel::store {

namespace {

// The stored `kind` of a `text_df` row.
enum class DfKind : std::int64_t { LineKey = 0, Token = 1 };

void add_distinct(std::vector<std::string>& out, std::unordered_set<std::string>& seen, std::string value) {
    if (seen.insert(value).second) out.push_back(std::move(value));
}

StoreResult<std::vector<std::string>> slot_ocr_texts(Database& db, const TextDfSlot& slot) {
    return query_rows(db,
                      "SELECT te.text FROM moments m JOIN text_evidence te ON te.moment_id = m.id "
                      "WHERE m.captured_at_ms >= ?1 AND m.captured_at_ms < ?2 AND te.source = 'ocr' "
                      "ORDER BY m.captured_at_ms, m.id",
                      read_text0, slot.start_ms, slot.end_ms);
}

// When the next moment with OCR text in [from_ms, before_ms) was captured, if any. A recognition
// that read nothing (a blank or locked screen) shows no text either.
StoreResult<std::optional<std::int64_t>> next_ocr_text_ms(Database& db, std::int64_t from_ms, std::int64_t before_ms) {
    return query_first(db,
                       "SELECT m.captured_at_ms FROM moments m JOIN text_evidence te ON te.moment_id = m.id "
                       "WHERE m.captured_at_ms >= ?1 AND m.captured_at_ms < ?2 AND te.source = 'ocr' "
                       "AND te.text <> '' ORDER BY m.captured_at_ms LIMIT 1",
                       read_int0, from_ms, before_ms);
}

// Moves the watermark over slots that showed no text; they add nothing to the counts.
StoreResult<void> pass_empty_slots(Database& db, std::int64_t watermark_ms) {
    VANTOREL_TRY_VOID(execute(db,
                              "INSERT INTO text_df_meta (id, watermark_ms, slot_count) VALUES (1, ?1, 0) "
                              "ON CONFLICT(id) DO UPDATE SET watermark_ms = excluded.watermark_ms",
                              watermark_ms));
    return {};
}

StoreResult<void> count_slot(Database& db, const TextDfSlot& slot, const DfContribution& contribution) {
    VANTOREL_TRY(transaction, Transaction::begin(db));
    VANTOREL_TRY(upsert, db.prepare("INSERT INTO text_df (kind, key, df, last_seen_ms) VALUES (?1, ?2, 1, ?3) "
                                    "ON CONFLICT(kind, key) DO UPDATE SET df = df + 1, "
                                    "last_seen_ms = excluded.last_seen_ms"));
    auto count_keys = [&](DfKind kind, const std::vector<std::string>& keys) -> StoreResult<void> {
        for (const std::string& key : keys) {
            upsert.reset();
            upsert.bind_all(static_cast<std::int64_t>(kind), key, slot.start_ms);
            VANTOREL_TRY_VOID(upsert.run());
        }
        return {};
    };
    VANTOREL_TRY_VOID(count_keys(DfKind::LineKey, contribution.line_keys));
    VANTOREL_TRY_VOID(count_keys(DfKind::Token, contribution.tokens));
    const bool gave_keys = !contribution.line_keys.empty() || !contribution.tokens.empty();
    VANTOREL_TRY_VOID(execute(db,
                              "INSERT INTO text_df_meta (id, watermark_ms, slot_count) VALUES (1, ?1, ?2) "
                              "ON CONFLICT(id) DO UPDATE SET watermark_ms = excluded.watermark_ms, "
                              "slot_count = text_df_meta.slot_count + ?2",
                              slot.end_ms, std::int64_t{gave_keys ? 1 : 0}));
    return transaction.commit();
}

}  // namespace

DfContribution df_contribution(std::span<const std::string> ocr_texts) {
    // Near-duplicate lines (a line growing as it is typed, a ticking clock) count once, as
    // the card builder keeps them.
    LineDedup dedup;
    for (const std::string_view text : ocr_texts) {
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string_view line = text.substr(start, end - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            (void)dedup.observe(line);
            start = end + 1;
        }
    }
    DfContribution out;
    std::unordered_set<std::string> seen_tokens;
    for (const std::string& line : dedup.lines()) {
        out.line_keys.push_back(dedup_key(normalise_line(line)));
        for (std::string& token : tokenize(line)) add_distinct(out.tokens, seen_tokens, std::move(token));
    }
    return out;
}

StoreResult<std::uint64_t> TextDf::advance(std::int64_t now_ms, std::uint64_t max_slots) {
    const std::int64_t current_slot_start = text_df_current_slot_start(now_ms, cutover_ms_);
    auto watermark = [&] {
        auto w = core_.writer();
        return query_first(w.db(), "SELECT watermark_ms FROM text_df_meta WHERE id = 1", read_int0);
    }();
    if (!watermark) return std::unexpected(watermark.error());
    std::int64_t position = text_df_first_position(*watermark, current_slot_start);
    // Slots without text add nothing to the counts and cost no reading of their own: one read
    // finds the next moment with text, the slots before it are passed, and a row of them is
    // written once, with the next slot that has text or at the end of the run. So a vault that
    // showed no text for days passes them in one step, not twelve slots a step, each step reading
    // every moment up to the present again.
    std::int64_t written = position;
    std::uint64_t counted = 0;
    while (counted < max_slots) {
        auto slot = next_text_df_slot(position, current_slot_start, cutover_ms_);
        if (!slot) break;
        auto next_text = [&] {
            auto r = core_.reader();
            return next_ocr_text_ms(r.db(), slot->start_ms, current_slot_start);
        }();
        if (!next_text) return std::unexpected(next_text.error());
        while (slot && (!*next_text || **next_text >= slot->end_ms)) {
            position = slot->end_ms;
            slot = next_text_df_slot(position, current_slot_start, cutover_ms_);
        }
        if (!slot) break;
        auto texts = [&] {
            auto r = core_.reader();
            return slot_ocr_texts(r.db(), *slot);
        }();
        if (!texts) return std::unexpected(texts.error());
        const DfContribution contribution = df_contribution(*texts);
        {
            auto w = core_.writer();
            VANTOREL_TRY_VOID(count_slot(w.db(), *slot, contribution));
        }
        position = written = slot->end_ms;
        ++counted;
    }
    if (position != written) {
        auto w = core_.writer();
        VANTOREL_TRY_VOID(pass_empty_slots(w.db(), position));
    }
    return counted;
}

StoreResult<BackgroundStats> TextDf::background_stats(const DfContribution& card, std::int64_t slot_end_ms) {
    auto r = core_.reader();
    VANTOREL_TRY(
        meta, query_first(r.db(), "SELECT slot_count, watermark_ms FROM text_df_meta WHERE id = 1", [](Statement& s) {
            return TextDfMeta{.watermark_ms = s.int64(1), .slot_count = s.int64(0)};
        }));
    BackgroundStats stats = BackgroundStats::for_card(meta, slot_end_ms);
    VANTOREL_TRY(lookup, r.db().prepare("SELECT df FROM text_df WHERE kind = ?1 AND key = ?2"));
    auto look_up = [&](DfKind kind, const std::vector<std::string>& keys,
                       std::unordered_map<std::string, std::uint32_t>& into) -> StoreResult<void> {
        for (const std::string& key : keys) {
            lookup.reset();
            lookup.bind_all(static_cast<std::int64_t>(kind), key);
            VANTOREL_TRY(df, first_row(lookup, read_int0));
            if (df) into[key] = clamp_df_count(*df);
        }
        return {};
    };
    VANTOREL_TRY_VOID(look_up(DfKind::LineKey, card.line_keys, stats.line_df));
    VANTOREL_TRY_VOID(look_up(DfKind::Token, card.tokens, stats.token_df));
    return stats;
}

}  // namespace vantorel::store
