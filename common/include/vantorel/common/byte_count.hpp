// Byte sizes as the user reads them, in the settings surface and in the daemon's reasons: decimal
// units (1 KB = 1000 bytes), "Zero KB" for nothing, whole kilobytes, one decimal for megabytes,
// two from gigabytes on, trailing zeros dropped ("84.1 MB", "3.06 GB", "1 GB").
// Threading: a pure function, callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel::common {

[[nodiscard]] std::string format_byte_count(std::uint64_t bytes);

}  // namespace vantorel::common
