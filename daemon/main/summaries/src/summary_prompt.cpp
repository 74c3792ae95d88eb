#include "vantorel/daemon/summaries/summary_prompt.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/entity_candidates.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/line_selection.hpp"
#include "vantorel/store/search/tokenize.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::daemon {

using store::BackgroundStats;
using store::dedup_key;
using store::DfContribution;
using store::entity_candidates;
using store::GapEntry;
using store::hhmm;
using store::LineGroup;
using store::normalise_line;
using store::PrevCard;
using store::Revisit;
using store::RunRow;
using store::select_lines;
using store::SlotCard;
using store::SlotFacts;
using store::text_of;
using store::tokenize;

namespace {

constexpr std::size_t kRevisitTimesShown = 8;
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::uint32_t kTitleTokenWeight = 2;
constexpr std::uint32_t kTypingTokenWeight = 2;
constexpr std::string_view kPrevCardNote = "context only; do not copy wording";

// Whole minutes, halves up: (ms + 30 s) / 60 s, truncated toward zero.
std::int64_t rounded_minutes(std::int64_t ms) {
    constexpr std::int64_t kHalf = kMinuteMs / 2;
    return common::saturating_add(ms, kHalf) / kMinuteMs;
}

template <class Visitor>
void for_each_run(const SlotCard& card, Visitor&& visit) {
    for (const auto& entry : card.timeline) {
        if (const auto* run = std::get_if<RunRow>(&entry)) visit(*run);
    }
}

nlohmann::json facts_object(const SlotFacts& facts) {
    nlohmann::json apps = nlohmann::json::array();
    for (const auto& app : facts.apps) apps.push_back({{"min", rounded_minutes(app.ms)}, {"name", app.name}});
    nlohmann::json object{
        {"apps", std::move(apps)},
        {"idle_pct", std::round(static_cast<double>(facts.idle_ratio) * 100.0)},
        {"longest_focus_min", rounded_minutes(facts.longest_focus_ms)},
        {"switches", facts.switch_count},
    };
    if (facts.has_audio) {
        object["audio"] = {{"frames_in_recording", facts.audio_moment_count},
                           {"of", facts.moment_count},
                           {"read_via", "moment tool, transcript_text field"}};
    }
    if (!facts.top_documents.empty()) object["documents"] = facts.top_documents;
    if (!facts.top_urls.empty()) object["urls"] = facts.top_urls;
    if (!facts.top_windows.empty()) object["windows"] = facts.top_windows;
    return object;
}

nlohmann::json run_object(const RunRow& run, const std::vector<std::size_t>& chosen) {
    nlohmann::json text = nlohmann::json::array();
    std::uint64_t shown_chars = 0;
    for (const std::size_t index : chosen) {
        if (index >= run.lines.size()) continue;
        shown_chars += common::count_scalars(run.lines[index]);
        text.push_back(run.lines[index]);
    }
    nlohmann::json object{
        {"app", run.app},         {"from", hhmm(run.start_ms)},
        {"id", run.moment_id},    {"more_chars", run.total_chars > shown_chars ? run.total_chars - shown_chars : 0},
        {"src", run.text_source}, {"text", std::move(text)},
        {"title", run.title},     {"to", hhmm(run.end_ms)},
    };
    if (run.selected) object["sel"] = *run.selected;
    if (run.typing) object["typing"] = *run.typing;
    return object;
}

nlohmann::json runs_array(const SlotCard& card, const BackgroundStats& stats) {
    std::vector<LineGroup> groups;
    for_each_run(card, [&](const RunRow& run) { groups.push_back(LineGroup{run.lines, run.line_frames}); });
    const auto chosen = select_lines(groups, stats, kPromptTextBudget, kPromptRunTextBudget);
    nlohmann::json runs = nlohmann::json::array();
    std::size_t run_index = 0;
    for (const auto& entry : card.timeline) {
        if (const auto* gap = std::get_if<GapEntry>(&entry)) {
            runs.push_back({{"from", hhmm(gap->start_ms)}, {"gap", true}, {"to", hhmm(gap->end_ms)}});
            continue;
        }
        static const std::vector<std::size_t> kNone;
        const auto& lines = run_index < chosen.size() ? chosen[run_index] : kNone;
        runs.push_back(run_object(std::get<RunRow>(entry), lines));
        ++run_index;
    }
    return runs;
}

nlohmann::json revisits_array(const std::vector<Revisit>& revisits) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& revisit : revisits) {
        nlohmann::json at = nlohmann::json::array();
        for (std::size_t i = 0; i < revisit.at_ms.size() && i < kRevisitTimesShown; ++i)
            at.push_back(hhmm(revisit.at_ms[i]));
        array.push_back({{"at", std::move(at)},
                         {"min", rounded_minutes(revisit.total_ms)},
                         {"target", revisit.target},
                         {"visits", revisit.visits}});
    }
    return array;
}

nlohmann::json prev_cards_array(std::span<const PrevCard> previous_cards) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& card : previous_cards) {
        array.push_back({{"from", card.time}, {"note", kPrevCardNote}, {"title", card.title}});
    }
    return array;
}

void add_token_weights(std::unordered_map<std::string, std::uint32_t>& weights, std::string_view text,
                       std::uint32_t weight) {
    for (auto& token : tokenize(text)) {
        auto& total = weights[std::move(token)];
        total = total > std::numeric_limits<std::uint32_t>::max() - weight ? std::numeric_limits<std::uint32_t>::max()
                                                                           : total + weight;
    }
}

}  // namespace

std::string render_t2_prompt(const SlotCard& card, std::span<const PrevCard> previous_cards,
                             std::string_view output_language, const BackgroundStats& stats) {
    nlohmann::json document{
        {"facts", facts_object(card.facts)},
        {"output_language", std::string(output_language)},
        {"prev_cards", prev_cards_array(previous_cards)},
        {"revisits", revisits_array(card.revisits)},
        {"runs", runs_array(card, stats)},
        {"slot",
         {{"day", card.local_day},
          {"from", hhmm(card.slot_start_ms)},
          {"state", std::string(text_of(card.state))},
          {"to", hhmm(card.slot_end_ms)}}},
    };
    if (!card.entity_candidates.empty()) document["entity_candidates"] = card.entity_candidates;
    std::string text;
    common::JsonWriter writer(text, common::JsonStyle{.double_form = common::DoubleForm::Fractional});
    writer.value(document);
    return writer.failed() ? std::string("{}") : text;
}

void attach_entity_candidates(SlotCard& card, const BackgroundStats& stats) {
    std::unordered_map<std::string, std::uint32_t> weights;
    for_each_run(card, [&](const RunRow& run) {
        for (std::size_t i = 0; i < run.lines.size(); ++i) {
            add_token_weights(weights, run.lines[i], i < run.line_frames.size() ? run.line_frames[i] : 1);
        }
        add_token_weights(weights, run.title, kTitleTokenWeight);
        add_token_weights(weights, run.typing.value_or(std::string()), kTypingTokenWeight);
    });
    card.entity_candidates = entity_candidates(weights, stats, kPromptEntityCandidates);
}

DfContribution card_df_queries(const SlotCard& card) {
    std::unordered_set<std::string> line_keys;
    std::unordered_set<std::string> tokens;
    for_each_run(card, [&](const RunRow& run) {
        for (const auto& line : run.lines) {
            line_keys.insert(dedup_key(normalise_line(line)));
            for (auto& token : tokenize(line)) tokens.insert(std::move(token));
        }
    });
    return DfContribution{{line_keys.begin(), line_keys.end()}, {tokens.begin(), tokens.end()}};
}

}  // namespace vantorel::daemon
