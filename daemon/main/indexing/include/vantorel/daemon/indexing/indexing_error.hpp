// The error of the indexing work on one piece of evidence: the vault could not be read or
// written, a file of the staging directory could not be made, or the model job gave no
// transcript. The text is what the sweeper logs and records with the segment.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <expected>

#include "vantorel/common/described_error.hpp"

namespace vantorel::daemon {

enum class IndexingErrorKind : std::uint8_t { Store, Io, Model };
using IndexingError = common::DescribedError<IndexingErrorKind>;

template <class T>
using IndexingResult = std::expected<T, IndexingError>;

}  // namespace vantorel::daemon
