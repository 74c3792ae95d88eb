#include "vantorel/shim_core/drop_counter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::shim {
namespace {

TEST(DropCounter, LogsEachReasonAtOnceThenAtMostOnceAMinute) {
    std::vector<std::string> lines;
    DropCounter::Clock::time_point now{};
    DropCounter drops(
        "still", [&](std::string_view line) { lines.emplace_back(line); }, [&] { return now; });

    drops.count("private_window");
    drops.count("private_window");
    drops.count("foreground_changed");
    now += std::chrono::seconds(59);
    drops.count("private_window");
    now += std::chrono::seconds(1);
    drops.count("private_window");
    drops.count("foreground_changed");

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "still dropped reason=private_window count=1",
                         "still dropped reason=foreground_changed count=1",
                         "still dropped reason=private_window count=4",
                         "still dropped reason=foreground_changed count=2",
                     }));
    EXPECT_EQ(drops.count_of("private_window"), 4u);
    EXPECT_EQ(drops.count_of("no_front_application"), 0u);
}

}  // namespace
}  // namespace vantorel::shim
