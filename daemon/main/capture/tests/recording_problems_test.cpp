#include "vantorel/daemon/capture/recording_problems.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::daemon {
namespace {

using Kind = RecordingProblemKind;

// While a session is open the disk short of space comes before failing stills, and a helper's
// failure from before never shows; while none is open only the helper's failure does.
TEST(RecordingProblemsTest, TheStatusReportsOneProblemByItsPrecedence) {
    const struct {
        const char* name;
        std::vector<Kind> noted;
        bool session_open;
        std::optional<Kind> reported;
    } cases[] = {
        {"nothing noted", {}, true, std::nullopt},
        {"space and stills", {Kind::StillsFailing, Kind::ShortOfSpace}, true, Kind::ShortOfSpace},
        {"stills alone", {Kind::StillsFailing}, true, Kind::StillsFailing},
        {"a helper failure while recording", {Kind::HelperFailed}, true, std::nullopt},
        {"every kind, nothing recording",
         {Kind::ShortOfSpace, Kind::StillsFailing, Kind::HelperFailed},
         false,
         Kind::HelperFailed},
        {"space, nothing recording", {Kind::ShortOfSpace}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProblems problems;
        for (const Kind kind : c.noted) problems.note(kind, "why " + std::to_string(static_cast<int>(kind)));
        const auto reported = problems.reported(c.session_open);
        ASSERT_EQ(reported.has_value(), c.reported.has_value());
        if (!reported) continue;
        EXPECT_EQ(*reported, RecordingProblem(*c.reported, "why " + std::to_string(static_cast<int>(*c.reported))));
    }
}

// Noting again replaces the text and clearing one kind leaves the others: each has its own end.
TEST(RecordingProblemsTest, EachKindIsNotedAndClearedOnItsOwn) {
    RecordingProblems problems;
    EXPECT_TRUE(problems.note(Kind::ShortOfSpace, "paused: 10 MB free"));
    EXPECT_FALSE(problems.note(Kind::ShortOfSpace, "paused: 2 MB free"));
    EXPECT_TRUE(problems.note(Kind::StillsFailing, "no stills"));
    EXPECT_EQ(problems.get(Kind::ShortOfSpace), RecordingProblem(Kind::ShortOfSpace, "paused: 2 MB free"));

    EXPECT_TRUE(problems.clear(Kind::ShortOfSpace));
    EXPECT_FALSE(problems.clear(Kind::ShortOfSpace));
    EXPECT_EQ(problems.get(Kind::ShortOfSpace), std::nullopt);
    EXPECT_EQ(problems.reported(true), RecordingProblem(Kind::StillsFailing, "no stills"));
}

}  // namespace
}  // namespace vantorel::daemon
