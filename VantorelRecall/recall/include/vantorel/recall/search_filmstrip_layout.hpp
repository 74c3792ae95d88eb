// The search filmstrip's geometry: frames are stored newest first and drawn oldest at the left,
// so index 0 takes the rightmost slot; the selected frame's cell is centred in the viewport, and
// only the cells near it are built. Also the short relative age under each cell.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel::recall {

class SearchFilmstripLayout {
public:
    static constexpr double cellWidth = 132;
    static constexpr double cellHeight = 82;
    static constexpr double cellGap = 14;
    static constexpr double stride = cellWidth + cellGap;
    static constexpr double stripHeight = 108;

    struct IndexRange {
        int lower = 0;
        int upper = 0;  // exclusive
        bool operator==(const IndexRange&) const = default;
    };

    SearchFilmstripLayout(int count, double viewportWidth);

    [[nodiscard]] int count() const { return count_; }
    [[nodiscard]] double viewportWidth() const { return viewportWidth_; }
    [[nodiscard]] double contentWidth() const;
    [[nodiscard]] int slot(int index) const;
    [[nodiscard]] double centerX(int index) const;
    [[nodiscard]] double offset(int index) const;
    [[nodiscard]] IndexRange visibleIndices(int around) const;
    // A drag to the right gives positive steps (towards older frames); halves round away from 0.
    [[nodiscard]] static int steps(double dragTranslation);
    // The length of the strip's edge fade and its share of the width.
    [[nodiscard]] static double edgeFadeLength(double width);
    [[nodiscard]] static double edgeFadeFraction(double width);

private:
    int count_;
    double viewportWidth_;
};

namespace RelativeStamp {
// "now" under a minute (and for a time in the future), else a count and its unit read out:
// "16 min ago", "3 h ago", "2 d ago", "1 wk ago", "1 yr ago" (a year of 52 weeks).
std::string shortStamp(std::int64_t fromMs, std::int64_t nowMs);
}  // namespace RelativeStamp

}  // namespace vantorel::recall
