// Byte sizes as the settings surface writes them: decimal units (1 KB = 1000 bytes), "Zero KB"
// for nothing, whole kilobytes, one decimal for megabytes, two from gigabytes on, trailing zeros
// dropped ("84.1 MB", "3.06 GB", "1 GB").
// Threading: a pure function, callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel::settings {

[[nodiscard]] std::string formatByteCount(std::uint64_t bytes);

}  // namespace vantorel::settings
