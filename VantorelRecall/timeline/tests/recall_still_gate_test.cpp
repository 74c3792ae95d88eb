#include <gtest/gtest.h>

#include "vantorel/timeline/recall_still_gate.hpp"

namespace vantorel::timeline {
namespace {

using Step = RecallStillGate::Step;
using Kind = RecallStillGate::Prepared::Kind;
using Phase = RecallStillGate::Phase;

// Shows the first still: request, install, commit.
RecallStillGate showing(const std::string& id) {
    RecallStillGate gate;
    gate.request(id);
    gate.frameReady(id);
    gate.commitSettle(id);
    return gate;
}

TEST(RecallStillGateTest, TheFirstStillInstallsAndStaysLoadingUntilCommitted) {
    RecallStillGate gate;
    EXPECT_EQ(gate.request("A"), Step{"A"});
    EXPECT_EQ(gate.frameReady("A"), (RecallStillGate::Prepared{Kind::install, "A"}));
    EXPECT_EQ(gate.phase, Phase::loading);
    EXPECT_EQ(gate.request("B"), Step{});  // parked during the install
    EXPECT_EQ(gate.commitSettle("A"), Step{"B"});
    EXPECT_EQ(gate.currentID, "A");
    EXPECT_EQ(gate.targetID, "B");
}

TEST(RecallStillGateTest, OnlyTheNewestRequestWhileBusySurvives) {
    RecallStillGate gate = showing("A");
    EXPECT_EQ(gate.request("A"), Step{});  // already shown: nothing
    EXPECT_EQ(gate, showing("A"));
    EXPECT_EQ(gate.request("B"), Step{"B"});
    gate.request("C");
    gate.request("D");
    EXPECT_EQ(gate.frameReady("B").kind, Kind::fade);
    EXPECT_EQ(gate.phase, Phase::transitioning);
    EXPECT_EQ(gate.transitionFinished(), Step{"D"});
    EXPECT_EQ(gate.currentID, "B");
}

TEST(RecallStillGateTest, RequestingTheTargetAgainClearsThePending) {
    RecallStillGate gate;
    gate.request("A");
    gate.request("B");
    gate.request("A");
    EXPECT_FALSE(gate.pendingID);
    gate.frameReady("A");
    EXPECT_EQ(gate.commitSettle("A"), Step{});
}

TEST(RecallStillGateTest, FailuresKeepTheShownStillAndHandOverThePending) {
    RecallStillGate gate = showing("A");
    gate.request("B");
    gate.request("C");
    EXPECT_EQ(gate.loadFailed("X"), Step{});  // not the target
    EXPECT_EQ(gate.loadFailed("B"), Step{"C"});
    EXPECT_EQ(gate.currentID, "A");
    gate.request("A");  // pending equal to the shown still is dropped
    EXPECT_EQ(gate.loadFailed("C"), Step{});
    EXPECT_EQ(gate.phase, Phase::idle);
    EXPECT_EQ(gate.request("B"), Step{"B"});  // a failed id is accepted again
}

TEST(RecallStillGateTest, StaleFramesAndOutOfPhaseCallsChangeNothing) {
    RecallStillGate gate = showing("A");
    gate.request("B");
    const RecallStillGate before = gate;
    EXPECT_EQ(gate.frameReady("C").kind, Kind::stale);
    EXPECT_EQ(gate.commitSettle("B"), Step{});  // a still is shown: commit is for the first one only
    EXPECT_EQ(gate.transitionFinished(), Step{});
    EXPECT_EQ(gate, before);
}

}  // namespace
}  // namespace vantorel::timeline
