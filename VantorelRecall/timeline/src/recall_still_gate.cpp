#include "vantorel/timeline/recall_still_gate.hpp"

namespace vantorel::timeline {

RecallStillGate::Step RecallStillGate::request(const std::string& id) {
    if (phase != Phase::idle) {
        if (targetID == id) {
            pendingID.reset();
        } else {
            pendingID = id;
        }
        return {};
    }
    if (currentID == id) {
        pendingID.reset();
        return {};
    }
    targetID = id;
    pendingID.reset();
    phase = Phase::loading;
    return {id};
}

RecallStillGate::Step RecallStillGate::handOverPending() {
    if (!pendingID) return {};
    std::string next = std::move(*pendingID);
    pendingID.reset();
    if (currentID == next) return {};
    targetID = next;
    phase = Phase::loading;
    return {std::move(next)};
}

RecallStillGate::Step RecallStillGate::loadFailed(const std::string& id) {
    if (phase != Phase::loading || targetID != id) return {};
    targetID.reset();
    phase = Phase::idle;
    return handOverPending();
}

RecallStillGate::Prepared RecallStillGate::frameReady(const std::string& id) {
    if (phase != Phase::loading || targetID != id) return {Prepared::Kind::stale, {}};
    if (!currentID) return {Prepared::Kind::install, id};
    phase = Phase::transitioning;
    return {Prepared::Kind::fade, id};
}

RecallStillGate::Step RecallStillGate::commitSettle(const std::string& id) {
    if (phase != Phase::loading || targetID != id || currentID) return {};
    currentID = id;
    targetID.reset();
    phase = Phase::idle;
    return handOverPending();
}

RecallStillGate::Step RecallStillGate::transitionFinished() {
    if (phase != Phase::transitioning || !targetID) return {};
    currentID = std::move(targetID);
    targetID.reset();
    phase = Phase::idle;
    return handOverPending();
}

}  // namespace vantorel::timeline
