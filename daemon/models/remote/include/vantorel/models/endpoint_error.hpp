// The error of talking to a remote language-model endpoint: a URL the origin rule refuses (or
// that is incomplete), a transfer that failed or broke off, or a reply that is not what was
// asked for (an error status, a body that is not JSON or too long, a stream that does not
// read). A transfer its time-out ended is told apart from the others. The text is what the user
// sees; it never carries a user name or password written into a URL.
// Threading: plain value.
#pragma once

#include <cstdint>

#include "vantorel/common/described_error.hpp"

namespace vantorel::models {

enum class EndpointErrorKind : std::uint8_t { RefusedUrl, Transfer, TimedOut, Reply };
using EndpointError = common::DescribedError<EndpointErrorKind>;

template <class T = void>
using EndpointResult = std::expected<T, EndpointError>;

}  // namespace vantorel::models
