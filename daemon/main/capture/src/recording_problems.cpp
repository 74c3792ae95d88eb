#include "vantorel/daemon/capture/recording_problems.hpp"

#include <span>
#include <utility>

namespace vantorel::daemon {
namespace {

std::size_t slot(RecordingProblemKind kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

bool RecordingProblems::note(RecordingProblemKind kind, std::string why) {
    return why_.with([&](auto& noted) { return !std::exchange(noted[slot(kind)], std::move(why)).has_value(); });
}

bool RecordingProblems::clear(RecordingProblemKind kind) {
    return why_.with([&](auto& noted) { return std::exchange(noted[slot(kind)], std::nullopt).has_value(); });
}

std::optional<RecordingProblem> RecordingProblems::get(RecordingProblemKind kind) const {
    auto why = why_.get()[slot(kind)];
    if (!why) return std::nullopt;
    return RecordingProblem(kind, std::move(*why));
}

std::optional<RecordingProblem> RecordingProblems::reported(bool session_open) const {
    const auto noted = why_.get();
    static constexpr RecordingProblemKind kWhileOpen[] = {RecordingProblemKind::ShortOfSpace,
                                                          RecordingProblemKind::StillsFailing};
    static constexpr RecordingProblemKind kWhileClosed[] = {RecordingProblemKind::HelperFailed};
    const std::span<const RecordingProblemKind> in_order = session_open
                                                               ? std::span<const RecordingProblemKind>(kWhileOpen)
                                                               : std::span<const RecordingProblemKind>(kWhileClosed);
    for (const RecordingProblemKind kind : in_order) {
        if (const auto& why = noted[slot(kind)]) return RecordingProblem(kind, *why);
    }
    return std::nullopt;
}

}  // namespace vantorel::daemon
