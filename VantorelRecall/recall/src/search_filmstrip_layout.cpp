#include "vantorel/recall/search_filmstrip_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantorel::recall {

SearchFilmstripLayout::SearchFilmstripLayout(int count, double viewportWidth)
    : count_(std::max(count, 0)), viewportWidth_(viewportWidth <= 1 ? 1 : viewportWidth) {}

double SearchFilmstripLayout::contentWidth() const {
    if (count_ == 0) return 1;
    return count_ * cellWidth + (count_ - 1) * cellGap;
}

int SearchFilmstripLayout::slot(int index) const {
    return std::max(count_ - 1, 0) - index;
}

double SearchFilmstripLayout::centerX(int index) const {
    return slot(index) * stride + cellWidth / 2;
}

double SearchFilmstripLayout::offset(int index) const {
    return viewportWidth_ * 0.5 - centerX(index);
}

SearchFilmstripLayout::IndexRange SearchFilmstripLayout::visibleIndices(int around) const {
    if (count_ == 0) return {};
    const int reach = static_cast<int>(std::ceil(viewportWidth_ * 0.5 / stride)) + 1;
    const int lower = around - reach <= 0 ? 0 : std::min(count_ - 1, around - reach);
    const int upper = std::min(std::max(around + reach, 0), count_ - 1) + 1;
    return {lower, upper};
}

int SearchFilmstripLayout::steps(double dragTranslation) {
    return static_cast<int>(std::round(dragTranslation / stride));
}

double SearchFilmstripLayout::edgeFadeLength(double width) {
    return width / 6 <= 1 ? 1 : std::min(width / 6, cellWidth);
}

double SearchFilmstripLayout::edgeFadeFraction(double width) {
    return edgeFadeLength(width) / std::max(width, 1.0);
}

namespace RelativeStamp {

std::string shortStamp(std::int64_t fromMs, std::int64_t nowMs) {
    struct Unit {
        std::int64_t ms;
        const char* name;
    };
    static constexpr std::array<Unit, 5> units{{
        {31'449'600'000, " yr ago"},
        {604'800'000, " wk ago"},
        {86'400'000, " d ago"},
        {3'600'000, " h ago"},
        {60'000, " min ago"},
    }};
    const std::int64_t age = nowMs - fromMs;
    for (const Unit& unit : units) {
        if (age >= unit.ms) return std::to_string(age / unit.ms) + unit.name;
    }
    return "now";
}

}  // namespace RelativeStamp
}  // namespace vantorel::recall
