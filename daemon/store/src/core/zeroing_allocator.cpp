#include "vantorel/store/core/zeroing_allocator.hpp"

#include <malloc.h>
#include <sodium.h>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vantorel::store {

namespace {

std::size_t usable_size(void* block) noexcept {
    return block == nullptr ? 0 : ::malloc_usable_size(block);
}

int block_size(void* block) noexcept {
    return static_cast<int>(usable_size(block));
}

// The engine asks for the size a request is given before it asks for the block, and then never
// for more than that: the process's allocator hands out multiples of 8 bytes or more.
int rounded_up(int bytes) noexcept {
    return (bytes + 7) & ~7;
}

int start_allocator(void*) noexcept {
    return SQLITE_OK;
}

void stop_allocator(void*) noexcept {}

}  // namespace

void wipe_block(void* block) noexcept {
    if (block != nullptr) sodium_memzero(block, usable_size(block));
}

void* zeroing_malloc(int bytes) noexcept {
    return bytes <= 0 ? nullptr : std::malloc(static_cast<std::size_t>(bytes));
}

void zeroing_free(void* block) noexcept {
    wipe_block(block);
    std::free(block);
}

// A block that already holds `bytes` stays where it is; a larger one is a new block, the old
// one's bytes copied over and the old one wiped before it goes back (the C library's realloc
// could give it back unwiped).
void* zeroing_realloc(void* block, int bytes) noexcept {
    if (block == nullptr) return zeroing_malloc(bytes);
    if (bytes <= 0) {
        zeroing_free(block);
        return nullptr;
    }
    const std::size_t held = usable_size(block);
    if (static_cast<std::size_t>(bytes) <= held) return block;
    void* grown = std::malloc(static_cast<std::size_t>(bytes));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, held);
    zeroing_free(block);
    return grown;
}

bool install_zeroing_allocator() noexcept {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        sqlite3_mem_methods methods{zeroing_malloc, zeroing_free,    zeroing_realloc, block_size,
                                    rounded_up,     start_allocator, stop_allocator,  nullptr};
        installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    });
    return installed;
}

}  // namespace vantorel::store
