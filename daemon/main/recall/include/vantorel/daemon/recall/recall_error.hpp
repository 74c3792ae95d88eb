// The error of reading one moment's record or evidence: the vault could not be read, the
// moment or its evidence is not there, or the request names no moment. The text is what the
// failed reply or the tool's answer carries.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <expected>

#include "vantorel/common/described_error.hpp"

namespace vantorel::daemon {

enum class RecallErrorKind : std::uint8_t { Store, NotFound, MissingArgument };
using RecallError = common::DescribedError<RecallErrorKind>;

template <class T>
using RecallResult = std::expected<T, RecallError>;

}  // namespace vantorel::daemon
