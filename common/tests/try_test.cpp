// The early-return helpers: the value passes through, the first error ends the function, and
// nothing after a failing step runs.
#include "vantorel/common/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vantorel::common {
namespace {

std::expected<std::unique_ptr<int>, std::string> make(int value, bool fail) {
    if (fail) return std::unexpected("make failed");
    return std::make_unique<int>(value);
}

std::expected<void, std::string> check(bool fail) {
    if (fail) return std::unexpected("check failed");
    return {};
}

std::expected<int, std::string> chain(bool fail_make, bool fail_check, int& steps) {
    VANTOREL_TRY(first, make(20, fail_make));
    ++steps;
    VANTOREL_TRY_VOID(check(fail_check));
    ++steps;
    VANTOREL_TRY(second, make(22, false));
    return *first + *second;
}

TEST(Try, PassesValuesAndStopsAtTheFirstError) {
    struct Case {
        bool fail_make;
        bool fail_check;
        std::expected<int, std::string> result;
        int steps;
    };
    const Case cases[] = {
        {false, false, 42, 2},
        {true, false, std::unexpected("make failed"), 0},
        {false, true, std::unexpected("check failed"), 1},
    };
    for (const Case& c : cases) {
        int steps = 0;
        EXPECT_EQ(chain(c.fail_make, c.fail_check, steps), c.result);
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
}  // namespace vantorel::common
