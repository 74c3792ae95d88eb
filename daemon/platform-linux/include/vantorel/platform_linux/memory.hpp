// The context budget of a local language model, from the machine's physical memory.
// Threading: safe to call from any thread.
#pragma once

#include <cstdint>

namespace vantorel::platform_linux {

// 4096 tokens below 24 GiB (and when memory cannot be read), 32768 below 48 GiB, else 262144.
[[nodiscard]] std::uint64_t local_context_tokens();
[[nodiscard]] std::uint64_t context_tokens_for_memory(std::uint64_t physical_bytes);

}  // namespace vantorel::platform_linux
