// What keeps a recording from taking stills, each kind noted and cleared on its own: the disk
// short of space (the capture ticker clears it once space has returned), the stills failing one
// after another (the next still stored clears it), the helper failed or never came up (the next
// start or stop clears it). The status reports one of them as the recording's failure, so that a
// recording that takes no still never says it records and one that ended by itself is never
// taken for one the user paused; `reported` decides which.
// Threading: safe to call from any thread; each call takes the one lock briefly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vantorel/common/described_error.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"

namespace vantorel::daemon {

enum class RecordingProblemKind : std::uint8_t { ShortOfSpace, StillsFailing, HelperFailed };

using RecordingProblem = common::DescribedError<RecordingProblemKind>;

class RecordingProblems {
public:
    // Notes `why` for its kind, in place of what was noted before; whether the kind was clear.
    bool note(RecordingProblemKind kind, std::string why);
    // Whether the kind was noted.
    bool clear(RecordingProblemKind kind);
    [[nodiscard]] std::optional<RecordingProblem> get(RecordingProblemKind kind) const;
    // The recording's failure the status reports: while a session is open, the disk short of
    // space before the stills failing; while none is, how the helper failed.
    [[nodiscard]] std::optional<RecordingProblem> reported(bool session_open) const;

private:
    static constexpr std::size_t kKinds = 3;
    mutable Guarded<std::array<std::optional<std::string>, kKinds>> why_;
};

}  // namespace vantorel::daemon
