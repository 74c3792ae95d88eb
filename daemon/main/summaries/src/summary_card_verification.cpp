#include "vantorel/daemon/summaries/summary_card_verification.hpp"

#include <algorithm>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/place_text.hpp"

namespace vantorel::daemon {

using store::fold_for_match;
using store::T2CardV2;
using store::T2Entity;
using store::T2VerifyReport;

namespace {

constexpr float kConfidencePerDroppedEntity = 0.15F;
constexpr float kConfidenceFloor = 0.05F;
constexpr float kConfidenceWhenUnstated = 0.5F;

void collect_strings(const nlohmann::json& value, std::vector<std::string>& texts) {
    if (value.is_string()) {
        texts.push_back(value.get<std::string>());
    } else if (value.is_structured()) {
        for (const auto& element : value) collect_strings(element, texts);
    }
}

bool occurs_in_evidence(std::string_view folded_entity, const std::vector<std::string>& folded_evidence) {
    return std::ranges::any_of(folded_evidence, [folded_entity](const std::string& folded) {
        return folded.find(folded_entity) != std::string::npos;
    });
}

}  // namespace

std::vector<std::string> prompt_evidence_texts(std::string_view prompt_document) {
    const auto value = common::read_json_document(prompt_document);
    if (!value) return {std::string(prompt_document)};
    std::vector<std::string> texts;
    collect_strings(*value, texts);
    return texts;
}

T2VerifyReport verify_t2_card(T2CardV2& card, std::span<const std::string> evidence,
                              const std::unordered_set<std::string>& known_moment_ids) {
    std::vector<std::string> folded_evidence;
    folded_evidence.reserve(evidence.size());
    for (const auto& text : evidence) folded_evidence.push_back(fold_for_match(text));

    T2VerifyReport report;
    std::erase_if(card.entities, [&](const T2Entity& entity) {
        const auto folded = fold_for_match(entity.text);
        const bool kept = !common::trim_white_space(entity.text).empty() &&
                          (folded.empty() || occurs_in_evidence(folded, folded_evidence));
        if (!kept) report.entities_dropped.push_back(entity.text);
        return !kept;
    });
    for (auto& entity : card.entities) {
        if (entity.moment_id && !known_moment_ids.contains(*entity.moment_id)) entity.moment_id.reset();
    }
    for (auto& thread : card.threads) {
        report.moment_ids_dropped +=
            std::erase_if(thread.moment_ids, [&](const std::string& id) { return !known_moment_ids.contains(id); });
    }
    if (!report.entities_dropped.empty()) {
        const float dropped = static_cast<float>(report.entities_dropped.size());
        const float lowered = card.confidence.value_or(kConfidenceWhenUnstated) - kConfidencePerDroppedEntity * dropped;
        card.confidence = std::max(lowered, kConfidenceFloor);
    }
    return report;
}

}  // namespace vantorel::daemon
