#include "vantorel/platform_linux/memory.hpp"

#include <sys/sysinfo.h>

namespace vantorel::platform_linux {

std::uint64_t local_context_tokens() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return context_tokens_for_memory(0);
    return context_tokens_for_memory(static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
}

std::uint64_t context_tokens_for_memory(std::uint64_t physical_bytes) {
    constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;
    if (physical_bytes < 24 * kGiB) return 4096;
    if (physical_bytes < 48 * kGiB) return 32768;
    return 262144;
}

}  // namespace vantorel::platform_linux
