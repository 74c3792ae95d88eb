// One minute in the milliseconds timestamps are kept in.
#pragma once

#include <cstdint>

namespace vantorel::daemon {

inline constexpr std::int64_t kMinute = 60'000;

}  // namespace vantorel::daemon
