#include "vantorel/common/secure_buffer.hpp"

#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <optional>
#include <utility>

#include "vantorel/common/mutex.hpp"

namespace vantorel::common {

namespace {

void wipe(std::uint8_t* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size != 0) {
        sodium_memzero(bytes, size);
    }
}

struct Block {
    std::uint8_t* bytes;
    std::size_t capacity;
};

// The wiped large blocks kept for reuse, oldest first. Never destroyed: buffers may still be
// freed during static teardown.
struct KeptBlocks {
    std::atomic<std::size_t> limit{0};
    Mutex lock;
    std::size_t held GUARDED_BY(lock) = 0;  // their capacities, at most `limit`
    std::deque<Block> blocks GUARDED_BY(lock);
};

KeptBlocks& kept_blocks() {
    static auto* const blocks = new KeptBlocks;
    return *blocks;
}

// Whether a block of this capacity is kept. Larger ones, a long request line say, go back to the
// system at once, so a burst of them leaves nothing behind.
bool keeps(std::size_t capacity) noexcept {
    return capacity >= SecureBuffer::kLargeBlockBytes &&
           capacity <= kept_blocks().limit.load(std::memory_order_relaxed) / 4;
}

// A large block's capacity while blocks are kept: its size rounded up to an eighth of its
// power of two, so that buffers of nearly the same size (one artifact and the next) share blocks.
std::size_t capacity_for(std::size_t size) noexcept {
    if (!keeps(size)) return size;
    const std::size_t step = std::bit_floor(size) / 8;
    return size + (step - size % step) % step;
}

// The smallest kept block that holds `size` bytes without being twice as large, or nothing.
std::optional<Block> take_kept(std::size_t size) {
    if (!keeps(size)) return std::nullopt;
    auto& kept = kept_blocks();
    const LockGuard guard(kept.lock);
    auto best = kept.blocks.end();
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it) {
        if (it->capacity >= size && it->capacity / 2 < size &&
            (best == kept.blocks.end() || it->capacity < best->capacity))
            best = it;
    }
    if (best == kept.blocks.end()) return std::nullopt;
    const Block block = *best;
    kept.blocks.erase(best);
    kept.held -= block.capacity;
    return block;
}

// Frees the oldest kept blocks until those left are within `limit`.
void drop_oldest_beyond(KeptBlocks& kept, std::size_t limit) noexcept REQUIRES(kept.lock) {
    while (kept.held > limit) {
        kept.held -= kept.blocks.front().capacity;
        delete[] kept.blocks.front().bytes;
        kept.blocks.pop_front();
    }
}

// Takes a wiped block back: kept when blocks of its size are, otherwise freed.
void give_back(std::uint8_t* bytes, std::size_t capacity) noexcept {
    if (bytes == nullptr) return;
    if (!keeps(capacity)) {
        delete[] bytes;
        return;
    }
    auto& kept = kept_blocks();
    const LockGuard guard(kept.lock);
    try {
        kept.blocks.push_back({bytes, capacity});
    } catch (...) {
        delete[] bytes;  // no room to note it, so it goes back to the allocator
        return;
    }
    kept.held += capacity;
    drop_oldest_beyond(kept, kept.limit.load(std::memory_order_relaxed));
}

}  // namespace

void SecureBuffer::keep_large_blocks(std::size_t limit_bytes) {
    auto& kept = kept_blocks();
    const LockGuard guard(kept.lock);
    kept.limit.store(limit_bytes, std::memory_order_relaxed);
    drop_oldest_beyond(kept, limit_bytes);
}

std::size_t SecureBuffer::kept_block_bytes() {
    auto& kept = kept_blocks();
    const LockGuard guard(kept.lock);
    return kept.held;
}

SecureBuffer::SecureBuffer(std::size_t size, Uninitialized) : size_(size) {
    if (size == 0) return;
    if (auto block = take_kept(size)) {
        bytes_ = block->bytes;
        capacity_ = block->capacity;
        return;
    }
    capacity_ = capacity_for(size);
    bytes_ = new std::uint8_t[capacity_];
}

SecureBuffer::SecureBuffer(std::size_t size) : SecureBuffer(size, Uninitialized{}) {
    std::fill_n(bytes_, size_, std::uint8_t{0});
}

SecureBuffer SecureBuffer::for_overwrite(std::size_t size) {
    return SecureBuffer(size, Uninitialized{});
}

SecureBuffer SecureBuffer::copy_of(std::span<const std::uint8_t> bytes) {
    SecureBuffer copy = for_overwrite(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.data());
    return copy;
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecureBuffer::~SecureBuffer() {
    clear();
}

void SecureBuffer::resize(std::size_t new_size) {
    if (new_size == size_) {
        return;
    }
    SecureBuffer grown = for_overwrite(new_size);
    const std::size_t kept = std::min(size_, new_size);
    std::copy_n(data(), kept, grown.data());
    std::fill(grown.data() + kept, grown.data() + new_size, std::uint8_t{0});
    *this = std::move(grown);
}

void SecureBuffer::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t old_size = size_;
    resize(old_size + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data() + old_size);
}

void SecureBuffer::clear() noexcept {
    wipe(bytes_, size_);
    give_back(std::exchange(bytes_, nullptr), std::exchange(capacity_, 0));
    size_ = 0;
}

SecureString::SecureString(std::string_view text) {
    if (text.empty()) {
        return;
    }
    storage_ = SecureBuffer(text.size() + 1);
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(storage_.data()));
}

SecureString SecureString::take_from(std::string& source) {
    SecureString taken(source);
    wipe(reinterpret_cast<std::uint8_t*>(source.data()), source.size());
    source.clear();
    return taken;
}

std::string_view SecureString::view() const noexcept {
    return {c_str(), size()};
}

const char* SecureString::c_str() const noexcept {
    return storage_.empty() ? "" : reinterpret_cast<const char*>(storage_.data());
}

std::size_t SecureString::size() const noexcept {
    return storage_.empty() ? 0 : storage_.size() - 1;
}

bool keep_out_of_core_files() noexcept {
    const rlimit none{.rlim_cur = 0, .rlim_max = 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

}  // namespace vantorel::common
