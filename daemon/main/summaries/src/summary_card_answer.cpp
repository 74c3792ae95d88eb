#include "vantorel/daemon/summaries/summary_card_answer.hpp"

#include <string>
#include <utility>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/harness/wire.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/place_text.hpp"
#include "vantorel/store/summaries/summary_card_parsing.hpp"

namespace vantorel::daemon {
namespace {

std::string trimmed(std::string_view text) {
    return std::string(common::trim_white_space(text));
}

}  // namespace

std::optional<store::T2CardV2> parse_t2_card_v2(std::string_view answer) {
    const auto object = harness::extract_json_object(answer);
    if (!object) return std::nullopt;
    const auto value = common::read_json_document(
        *object,
        common::JsonReadOptions{.max_depth = store::kMaxCardNesting, .duplicate_keys = common::DuplicateKeys::Report});
    if (!value) return std::nullopt;
    auto card = store::read_summary_card(*value);
    if (!card) return std::nullopt;
    card->title = trimmed(card->title);
    if (card->title.empty()) return std::nullopt;
    const auto bullets = value->find("bullets");
    if (card->threads.empty() && bullets != value->end() && bullets->is_array()) {
        for (const auto& bullet : *bullets) {
            if (!bullet.is_string()) continue;
            auto prose = trimmed(bullet.get_ref<const std::string&>());
            if (!prose.empty())
                card->threads.push_back(store::T2Thread{.name = {}, .prose = std::move(prose), .moment_ids = {}});
        }
    }
    card->description = store::clip(store::normalise_line(card->description), kCardDescriptionCharacters);
    for (auto& thread : card->threads) {
        thread.name = store::normalise_line(thread.name);
        thread.prose = store::normalise_line(thread.prose);
    }
    return std::move(*card);
}

}  // namespace vantorel::daemon
