#include "vantorel/chat/chat_turn_outcome.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"

namespace vantorel::chat {
namespace {

using recall_client::ClientError;
using recall_client::DaemonClientError;

// How the stream ended, in the words of the case table.
enum class Read { toItsLastLine, closedEarly, lostConnection, badReply };
enum class Line { none, refusedNotConfigured, refusedOther, errorAfterWork };

TurnEnding ending(bool stopped, bool anyEvent, bool started, Read read, Line line) {
    TurnEnding made{.stopped = stopped, .anyEvent = anyEvent, .started = started};
    if (read == Read::lostConnection) made.readFailure = ClientError(DaemonClientError::connection("gone"));
    if (read == Read::badReply) made.readFailure = ClientError(DaemonClientError::invalidResponse());
    made.state.isFinished = read == Read::toItsLastLine;
    if (line == Line::refusedNotConfigured) {
        made.state.error =
            recall_client::DaemonRefusal(contract::ErrorCode::NotConfigured, std::string(contract::kNotConfiguredText));
    }
    if (line == Line::refusedOther || line == Line::errorAfterWork) {
        made.state.error = recall_client::DaemonRefusal(contract::ErrorCode::Failed, "Chat failed");
    }
    if (line == Line::errorAfterWork) made.state.text = "Half an answer";
    return made;
}

TEST(TurnOutcomeTest, EachWayAStreamEndsGetsItsOutcome) {
    struct Case {
        const char* name;
        TurnEnding ending;
        TurnOutcome outcome;
    };
    const Case cases[] = {
        {"stopped, whatever came", ending(true, true, true, Read::lostConnection, Line::none), TurnOutcome::stopped},
        {"stopped before anything", ending(true, false, false, Read::closedEarly, Line::none), TurnOutcome::stopped},
        {"closed before any event", ending(false, false, false, Read::closedEarly, Line::none),
         TurnOutcome::sendWithoutStream},
        {"closed mid-turn", ending(false, true, true, Read::closedEarly, Line::none), TurnOutcome::cutOff},
        {"connection lost before any event", ending(false, false, false, Read::lostConnection, Line::none),
         TurnOutcome::sendWithoutStream},
        {"connection lost mid-turn", ending(false, true, true, Read::lostConnection, Line::none),
         TurnOutcome::readFailed},
        {"a bad reply before any event", ending(false, false, false, Read::badReply, Line::none),
         TurnOutcome::readFailed},
        {"refused for want of a model", ending(false, true, false, Read::toItsLastLine, Line::refusedNotConfigured),
         TurnOutcome::sendWithoutStream},
        {"refused otherwise", ending(false, true, false, Read::toItsLastLine, Line::refusedOther),
         TurnOutcome::refused},
        {"refused after the turn began", ending(false, true, true, Read::toItsLastLine, Line::refusedOther),
         TurnOutcome::answered},
        {"failed after some work", ending(false, true, false, Read::toItsLastLine, Line::errorAfterWork),
         TurnOutcome::answered},
        {"answered", ending(false, true, true, Read::toItsLastLine, Line::none), TurnOutcome::answered},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide(c.ending), c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::chat
