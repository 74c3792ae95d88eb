// The ten-minute slot the summaries tests summarise.
#pragma once

#include <cstdint>

namespace vantorel::daemon {

inline constexpr std::int64_t kSlotStart = 1'797'516'000'000;  // 2026-12-17 14:00 UTC

}  // namespace vantorel::daemon
