// The gate's verdict table, its log lines and the lower-casing of both sides, with a scripted
// front application and clock.
#include <gtest/gtest.h>

#include "vantorel/shim_audio/audio_gate.hpp"

namespace vantorel::shim {
namespace {

struct ScriptedGate {
    std::optional<std::string> front;
    std::uint64_t now = 0;
    std::vector<std::string> log;
    ExcludedAudioGate gate{[this] { return front; }, [this] { return now; },
                           [this](std::string_view line) { log.emplace_back(line); }};

    Foreground poll_at(std::uint64_t time) {
        now = time;
        gate.refresh();
        return gate.foreground();
    }
};

TEST(ExcludedAudioGate, StaysUnknownUntilTheFirstList) {
    ScriptedGate scripted;
    scripted.front = "org.example.player";
    EXPECT_EQ(scripted.poll_at(10), Foreground(ForegroundUnknown{}));
    scripted.gate.set_excluded({});
    scripted.front.reset();
    EXPECT_EQ(scripted.poll_at(20), Foreground(ForegroundClear{20, 20}));
    EXPECT_TRUE(scripted.log.empty());
}

TEST(ExcludedAudioGate, MovesThroughTheVerdictTable) {
    ScriptedGate scripted;
    scripted.gate.set_excluded({lower_cased_bundle_id("Org.Example.PLAYER"), "org.example.bank"});
    struct Step {
        std::optional<std::string> front;
        std::uint64_t at;
        Foreground verdict;
        std::vector<std::string> new_log;
    };
    const std::vector<Step> steps = {
        {"org.example.editor", 100, ForegroundClear{100, 100}, {}},
        {std::nullopt, 200, ForegroundClear{100, 200}, {}},
        {"org.example.Player", 300, ForegroundExcluded{}, {"audio suppressed for org.example.player"}},
        {"org.example.player", 400, ForegroundExcluded{}, {}},
        {"org.example.bank", 500, ForegroundExcluded{}, {}},  // one excluded application to another
        {"org.example.editor", 600, ForegroundClear{600, 600}, {"audio resumed after org.example.editor"}},
        {"org.example.bank", 700, ForegroundExcluded{}, {"audio suppressed for org.example.bank"}},
        {std::nullopt, 800, ForegroundClear{800, 800}, {"audio resumed after an excluded app"}},
    };
    for (const Step& step : steps) {
        const std::size_t logged = scripted.log.size();
        scripted.front = step.front;
        EXPECT_EQ(scripted.poll_at(step.at), step.verdict) << step.at;
        EXPECT_EQ(std::vector<std::string>(scripted.log.begin() + static_cast<long>(logged), scripted.log.end()),
                  step.new_log)
            << step.at;
    }
}

TEST(ExcludedAudioGate, AnEmptyListClearsWithoutLookingUpTheFront) {
    int lookups = 0;
    ExcludedAudioGate gate(
        [&] {
            ++lookups;
            return std::optional<std::string>("org.example.player");
        },
        [] { return std::uint64_t{5}; }, [](std::string_view) {});
    gate.set_excluded({"org.example.player"});
    gate.refresh();
    EXPECT_EQ(gate.foreground(), Foreground(ForegroundExcluded{}));
    gate.set_excluded({});
    gate.refresh();
    EXPECT_EQ(gate.foreground(), Foreground(ForegroundClear{5, 5}));
    EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace vantorel::shim
