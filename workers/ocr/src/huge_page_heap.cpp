#include "huge_page_heap.hpp"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vantorel::ocr {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// Room for the English and both Chinese models with their scratch (about 150 MB at most).
constexpr std::size_t kReservedHeap = 256 * 1024 * 1024;

}  // namespace

void back_heap_with_huge_pages() {
    // Every allocation from the one heap, none of it handed back: the process lives for one
    // still, and the whole heap then stays in the range marked below.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReservedHeap / 4));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReservedHeap));
    mallopt(M_TOP_PAD, static_cast<int>(kReservedHeap));
    // Growing the heap once now reserves the whole range (untouched pages cost nothing).
    void* grown = std::malloc(kHugePage);
    if (grown == nullptr) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(grown) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(grown);
}

}  // namespace vantorel::ocr
