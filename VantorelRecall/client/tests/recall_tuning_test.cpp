#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vantorel/recall_client/recall_tuning.hpp"

namespace vantorel::recall_client {
namespace {

namespace G = RecallGeometry;

TEST(RecallGeometryTest, DragsMoveByWholeMomentsWithHalvesAwayFromZero) {
    const struct {
        double translation;
        std::int64_t origin;
        std::int64_t count;
        double points;
        std::optional<std::int64_t> index;
        std::int64_t position;
    } cases[] = {
        {-27, 2, 5, 54, 3, 3},
        {27, 2, 5, 54, 1, 1},
        {-26, 2, 5, 54, 2, 2},
        {-540, 3, 5, 54, 4, 5},
        {540, 3, 5, 54, 0, 0},
        {-10, 0, 0, 54, std::nullopt, 0},
        {-10, 0, 5, 0, std::nullopt, 0},
        {-10, 0, 5, std::nan(""), std::nullopt, 0},
        {-1e300, std::numeric_limits<std::int64_t>::max(), 5, 1, 4, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(G::index(c.translation, c.origin, c.count, c.points), c.index) << c.translation;
        EXPECT_EQ(G::timelinePosition(c.translation, c.origin, c.count, c.points), c.position) << c.translation;
    }
}

TEST(RecallGeometryTest, ScrollAndLayoutHelpers) {
    EXPECT_EQ(G::clampedIndex(3, 0), std::nullopt);
    EXPECT_EQ(G::clampedIndex(-4, 10), 0);
    EXPECT_EQ(G::clampedIndex(12, 10), 9);
    EXPECT_EQ(G::liveScrollStep(0.5), -1);
    EXPECT_EQ(G::liveScrollStep(0), std::nullopt);
    EXPECT_EQ(G::liveScrollStep(-3), std::nullopt);
    EXPECT_EQ(G::accumulatedScrollDelta(30, 50, 60), 60);
    EXPECT_EQ(G::accumulatedScrollDelta(30, 50, 0), 0);
    EXPECT_EQ(G::drainScrollDelta(-25, 10), (G::DrainedScroll{-10, -15}));
    EXPECT_EQ(G::drainScrollDelta(-25, 0), (G::DrainedScroll{0, -25}));
    EXPECT_EQ(G::controlBarTopPadding(0, 12, 8), 12);
    EXPECT_EQ(G::controlBarTopPadding(32, 12, 8), 40);
    EXPECT_EQ(G::overlaySettingsReservedWidth(40, 10), 50);
    EXPECT_EQ(G::detailsMenuTopPadding(26, 40, 10), 76);
}

TEST(RecallLoadStateTest, EqualityComparesCaseAndMessage) {
    EXPECT_NE((RecallLoadState{RecallLoadState::Failed{"a"}}), (RecallLoadState{RecallLoadState::Failed{"b"}}));
    EXPECT_NE((RecallLoadState{RecallLoadState::Failed{"a"}}), (RecallLoadState{RecallLoadState::Processing{"a"}}));
    EXPECT_EQ((RecallLoadState{RecallLoadState::Loading{}}), (RecallLoadState{RecallLoadState::Loading{}}));
    EXPECT_EQ(RecallVisualTuning::standard(), (RecallVisualTuning{0.29, 0.5, 0.12, 48, 2, 54}));
}

}  // namespace
}  // namespace vantorel::recall_client
