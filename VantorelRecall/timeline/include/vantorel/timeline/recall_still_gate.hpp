// The still player's gate: at most one still is loaded or faded at a time, and of the requests
// that arrive meanwhile only the newest is kept, so requests faster than decoding are skipped
// rather than queued. A plain value; the still player's thread.
#pragma once

#include <optional>
#include <string>

namespace vantorel::timeline {

struct RecallStillGate {
    enum class Phase { idle, loading, transitioning };

    // Either "load this id" or nothing to do.
    struct Step {
        std::optional<std::string> load;
        bool operator==(const Step&) const = default;
    };

    struct Prepared {
        enum class Kind { install, fade, stale };
        Kind kind = Kind::stale;
        std::string id;
        bool operator==(const Prepared&) const = default;
    };

    std::optional<std::string> currentID;
    std::optional<std::string> targetID;
    std::optional<std::string> pendingID;
    Phase phase = Phase::idle;

    Step request(const std::string& id);
    Step loadFailed(const std::string& id);
    Prepared frameReady(const std::string& id);
    Step commitSettle(const std::string& id);
    Step transitionFinished();
    // The still on screen was taken off it: the next request for it loads it again.
    void forgetCurrent() { currentID.reset(); }

    bool operator==(const RecallStillGate&) const = default;

private:
    Step handOverPending();
};

}  // namespace vantorel::timeline
