// The error of the assistant's own work: opening a chat turn's conversation and answering the
// agent's tools. The vault could not be read or written, a stored record does not read, what
// was asked for is not there, a tool's arguments are missing or unusable, a window lies outside
// the recorded history, or the tool is unknown. The text is what the failed reply carries or
// the model is shown.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <expected>

#include "vantorel/common/described_error.hpp"
#include "vantorel/daemon/recall/recall_error.hpp"

namespace vantorel::daemon {

enum class AssistantErrorKind : std::uint8_t {
    Store,
    MalformedRecord,
    NotFound,
    InvalidArguments,
    OutsideHistory,
    UnknownTool
};
using AssistantError = common::DescribedError<AssistantErrorKind>;

template <class T>
using AssistantResult = std::expected<T, AssistantError>;

// A failed read of a moment's record or evidence, as the tool that asked for it reports it.
[[nodiscard]] AssistantError assistant_error(const RecallError& error);

}  // namespace vantorel::daemon
