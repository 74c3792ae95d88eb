// The error of capture's own work on what the helper hands over: the vault could not be read,
// a file of the staging directory could not be made, listed or removed, or an accessibility
// snapshot does not read. The text is what the daemon logs or records.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <expected>

#include "vantorel/common/described_error.hpp"

namespace vantorel::daemon {

enum class CaptureErrorKind : std::uint8_t { Store, Io, MalformedSnapshot };
using CaptureError = common::DescribedError<CaptureErrorKind>;

template <class T>
using CaptureResult = std::expected<T, CaptureError>;

}  // namespace vantorel::daemon
