// The one protocol version this client accepts in a reply.
#pragma once

#include <cstdint>

namespace vantorel::recall_client {

inline constexpr std::int64_t kProtocolVersion = 12;

}  // namespace vantorel::recall_client
