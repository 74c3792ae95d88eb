// The error of a model pack that cannot be used as asked: a pack id the catalogue does not
// know, pack files that do not pass their check (missing, the wrong size or digest, a stale
// or broken preparation), or a file of its preparation that cannot be read or written. The
// text is what the daemon reports and logs.
// Threading: plain value.
#pragma once

#include <cstdint>

#include "vantorel/common/described_error.hpp"

namespace vantorel::models {

enum class PackErrorKind : std::uint8_t { UnknownPack, Unusable, Io };
using PackError = common::DescribedError<PackErrorKind>;

template <class T = void>
using PackResult = std::expected<T, PackError>;

}  // namespace vantorel::models
