// The database engine's memory allocator for this process: every block the engine gives back
// (freed, or left behind when it grows) is overwritten with zeros first, so the pages, index
// blocks and rows it held in the clear (vault text among them) are not left in freed memory.
// It must be in place before the engine's first use in the process, which opens the first
// connection; if something used the engine before, it cannot be, and the connection settings
// then turn on the cipher's own memory security, which wipes blocks too (locking each block in
// memory and unlocking it again, two system calls for every block).
// Threading: safe from any thread; the blocks' functions keep no state of their own.
#pragma once

#include <cstddef>

namespace vantorel::store {

// Puts the wiping allocator in place on the first call; true from then on when it is in place.
[[nodiscard]] bool install_zeroing_allocator() noexcept;

// Overwrites the whole of a block from the process's allocator with zeros, every byte of it up
// to its usable size (what the allocator may hand out again), not only the bytes asked for.
void wipe_block(void* block) noexcept;

// The engine's allocation functions, in the form the engine is given them, for the tests.
void* zeroing_malloc(int bytes) noexcept;
void zeroing_free(void* block) noexcept;
void* zeroing_realloc(void* block, int bytes) noexcept;

}  // namespace vantorel::store
