// The error of the codecs between the daemon and its model workers: a job input that cannot be
// written as a request (a path that is not UTF-8), or a worker's line or output that does not
// read (the text names the missing key, the wrong type or the unknown name). An adapter
// reports the text inside its own error.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "vantorel/common/described_error.hpp"

namespace vantorel::models {

enum class WireErrorKind : std::uint8_t { UnwritableInput, Malformed };
using WireError = common::DescribedError<WireErrorKind>;

template <class T = void>
using WireResult = std::expected<T, WireError>;

[[nodiscard]] inline std::unexpected<WireError> malformed_wire(std::string text) {
    return common::failure(WireErrorKind::Malformed, std::move(text));
}

}  // namespace vantorel::models
