// The error of summarising a slot and of the tools the model calls meanwhile: the vault could
// not be read or written, the model's turn failed or gave no card that reads, a tool's
// arguments are missing, what a tool was asked for is not in the slot, or the tool is unknown.
// The text is what the failed reply, the log or the model is shown.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <expected>

#include "vantorel/common/described_error.hpp"

namespace vantorel::daemon {

enum class SummaryErrorKind : std::uint8_t { Store, Model, UnreadableCard, InvalidArguments, NotFound, UnknownTool };
using SummaryError = common::DescribedError<SummaryErrorKind>;

template <class T>
using SummaryResult = std::expected<T, SummaryError>;

}  // namespace vantorel::daemon
