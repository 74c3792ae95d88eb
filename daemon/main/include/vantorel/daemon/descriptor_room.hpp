// How much of the process's open-file limit (RLIMIT_NOFILE) is left. Nothing is opened to find
// out, so the answer is there at the limit too.
// Threading: safe from any thread; another thread may open or close a descriptor right after.
#pragma once

#include <cstddef>

namespace vantorel::daemon {

struct DescriptorUse {
    std::size_t open = 0;   // descriptors open now
    std::size_t limit = 0;  // the soft limit: descriptors are numbered below it
};

// Counts every open descriptor below the limit.
[[nodiscard]] DescriptorUse descriptor_use();

// Whether `count` more descriptors can be opened. Cheap while the top `count` numbers below the
// limit are all free, which holds until the table is that nearly full; counts otherwise.
[[nodiscard]] bool descriptors_free(std::size_t count);

}  // namespace vantorel::daemon
