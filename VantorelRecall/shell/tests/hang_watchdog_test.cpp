#include "vantorel/shell/hang_watchdog.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vantorel::shell {
namespace {

using Action = HangJudge::Action;

TEST(HangJudge, SamplesOncePerStallAndTerminatesOnlyWithTheOverlayUp) {
    struct Check {
        double age;
        bool visible;
        Action expected;
    };
    struct Case {
        const char* name;
        std::vector<Check> checks;
    };
    const Case cases[] = {
        {"answers within 5 s", {{0.5, true}, {4.99, true}}},
        {"exactly 5 s samples once", {{5.0, false, Action::sample}, {5.5, false}, {20.0, false}}},
        {"hidden overlay never terminates", {{7.0, false, Action::sample}, {60.0, false}}},
        {"two stalls, two samples", {{6.0, false, Action::sample}, {0.5, false}, {6.0, false, Action::sample}}},
        {"exactly 12 s visible terminates", {{6.0, true, Action::sample}, {12.0, true, Action::terminate}}},
        {"12 s visible terminates even unsampled", {{12.0, true, Action::terminate}}},
    };
    for (const auto& c : cases) {
        HangJudge judge{5.0, 12.0};
        for (const auto& check : c.checks) {
            EXPECT_EQ(judge.assess(1000.0 + check.age, 1000.0, check.visible), check.expected)
                << c.name << " at " << check.age;
        }
    }
}

TEST(HangWatchdog, ReportNamesHaveNoColons) {
    EXPECT_EQ(HangWatchdog::reportName(1738314902), "hang-2025-01-31T09-15-02Z.txt");
}

}  // namespace
}  // namespace vantorel::shell
