#include "vantorel/store/summaries/summary_records.hpp"

#include "vantorel/common/siphash.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::store {

std::string_view text_of(SlotState state) noexcept {
    switch (state) {
        case SlotState::Ready:
            return "ready";
        case SlotState::SkippedIdle:
            return "skipped_idle";
        case SlotState::NoData:
            return "no_data";
    }
    return "no_data";
}

SlotSummaryState summary_state_of(SlotState card_state) noexcept {
    switch (card_state) {
        case SlotState::Ready:
            return SlotSummaryState::Degraded;
        case SlotState::SkippedIdle:
            return SlotSummaryState::SkippedIdle;
        case SlotState::NoData:
            return SlotSummaryState::NoData;
    }
    return SlotSummaryState::NoData;
}

std::vector<std::string> derived_bullets(const T2CardV2& card) {
    std::vector<std::string> bullets;
    for (const T2Thread& thread : card.threads) {
        const std::string_view name = common::trim_white_space(thread.name);
        const std::string_view prose = common::trim_white_space(thread.prose);
        if (!name.empty() && !prose.empty()) {
            bullets.push_back(std::string(name) + ": " + std::string(prose));
        } else if (!name.empty() || !prose.empty()) {
            bullets.emplace_back(name.empty() ? prose : name);
        }
    }
    return bullets;
}

std::uint64_t SlotMomentRow::content_hash() const noexcept {
    const std::string_view app = bundle_identifier  ? *bundle_identifier
                                 : application_name ? *application_name
                                                    : std::string_view{};
    const std::string_view place = url            ? *url
                                   : document     ? *document
                                   : window_title ? *window_title
                                                  : std::string_view{};
    constexpr std::uint8_t kEnd = 0xFF;
    common::SipHasher13 hasher(0, 0);
    hasher.update(app).update("|").update(place).update(std::span{&kEnd, 1});
    hasher.update(ocr_text ? std::string_view(*ocr_text) : std::string_view{}).update(std::span{&kEnd, 1});
    return hasher.finish();
}

}  // namespace vantorel::store
