// The summariser's sweep period, its hold-off rules and the output language of a run.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/slot_summarizer_rules.hpp"
#include "vantorel/daemon/summaries/summary_output_language.hpp"

namespace vantorel::daemon {
namespace {

using namespace std::chrono_literals;

TEST(SlotSweepPeriod, TakesUnsignedDecimalSecondsAndFallsBackToFiveMinutes) {
    const struct {
        std::optional<std::string_view> variable;
        std::chrono::seconds period;
    } cases[] = {
        {std::nullopt, 300s}, {"0", 0s},    {"000", 0s}, {"+0", 0s},  {"+60", 60s},  {"60", 60s},
        {"-5", 300s},         {"5s", 300s}, {"", 300s},  {"+", 300s}, {" 60", 300s}, {"18446744073709551616", 300s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slot_sweep_period(c.variable), c.period) << (c.variable ? *c.variable : "(unset)");
    }
    EXPECT_GT(slot_sweep_period("18446744073709551615"), 1'000'000'000s);
}

TEST(T2MayRun, GivesTheFirstRuleThatHoldsWithStrictComparisons) {
    const T2Conditions idle_desktop{.on_ac_power = false,
                                    .battery_fraction = std::nullopt,
                                    .seconds_since_user_input = 120.0,
                                    .load_per_core = 0.2};
    const struct {
        T2Conditions conditions;
        std::optional<std::string> reason;
    } cases[] = {
        {idle_desktop, std::nullopt},
        {{false, 0.9, 120.0, 0.2}, "on battery"},
        {{false, 0.1, 1.0, std::nullopt}, "on battery"},
        {{true, 0.25, 120.0, 0.2}, "battery at 25% is below 30%"},
        {{true, 0.3, 120.0, 0.2}, std::nullopt},
        {{true, std::nullopt, 12.0, 0.2}, "in use 12s ago, needs 30s"},
        {{true, std::nullopt, 0.0, 0.2}, "in use 0s ago, needs 30s"},
        {{true, std::nullopt, 30.0, 0.2}, std::nullopt},
        {{true, std::nullopt, 120.0, std::nullopt}, "load average unavailable"},
        {{true, std::nullopt, 120.0, 1.25}, "load 1.25/core is above 0.70"},
        {{true, std::nullopt, 120.0, 0.7}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t2_may_run(c.conditions), c.reason) << c.reason.value_or("(runs)");
    }
}

TEST(SummaryOutputLanguage, FollowsTheSettingOrTheFirstPreferredLanguage) {
    using Preferred = std::vector<std::string>;
    const struct {
        std::string_view setting;
        Preferred preferred;
        std::string_view language;
    } cases[] = {
        {"fr", {"de-DE"}, "French"},
        {"zh-Hant", {}, "Chinese (Traditional)"},
        {"xx", {"de-DE"}, "English"},
        {"AUTO", {"de-CH"}, "German"},
        {"auto", {}, "English"},
        {"auto", {"zh-TW"}, "Chinese (Traditional)"},
        {"auto", {"ZH-TW"}, "Chinese (Traditional)"},
        {"auto", {"zh-Hant-HK"}, "Chinese (Traditional)"},
        {"auto", {"zh-Hant-MO"}, "Chinese (Traditional)"},
        {"auto", {"zh-MO"}, "Chinese (Simplified)"},
        {"auto", {"zh-CN"}, "Chinese (Simplified)"},
        {"auto", {"pt-BR", "en-US"}, "Portuguese"},
        {"auto", {"nl-NL"}, "English"},
        {"auto", {"-fr"}, "English"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_output_language(c.setting, c.preferred), c.language)
            << c.setting << " " << (c.preferred.empty() ? "" : c.preferred.front());
    }
}

}  // namespace
}  // namespace vantorel::daemon
