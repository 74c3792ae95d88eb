#include "vantorel/store/core/read_pool.hpp"

#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/store/core/keyed_database.hpp"

namespace vantorel::store {

StoreResult<std::unique_ptr<ReadPool>> ReadPool::open(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> database_key) {
    std::unique_ptr<ReadPool> pool(new ReadPool());
    for (Slot& slot : pool->slots_) {
        auto db = open_keyed_database(path, database_key);
        if (!db) return std::unexpected(db.error());
        if (auto settings = db->exec("PRAGMA query_only = ON; PRAGMA busy_timeout = 5000;"); !settings) {
            return std::unexpected(settings.error());
        }
        slot.db = std::move(*db);
    }
    return pool;
}

ReadPool::Guard ReadPool::get() {
    expect_blocking_allowed("vault reader");
    const std::size_t start = next_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSize; ++i) {
        Slot& slot = slots_[(start + i) % kSize];
        std::unique_lock<common::Mutex> lock(slot.mutex, std::try_to_lock);
        if (lock.owns_lock()) return Guard(std::move(lock), slot.db);
    }
    Slot& slot = slots_[start % kSize];
    return Guard(std::unique_lock<common::Mutex>(slot.mutex), slot.db);
}

void ReadPool::wait_for_reads_under_way() {
    expect_blocking_allowed("vault reader");
    for (Slot& slot : slots_) const common::LockGuard held(slot.mutex);
}

}  // namespace vantorel::store
