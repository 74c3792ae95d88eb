#include "vantorel/store/core/read_pool.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/store/core/keyed_database.hpp"

namespace vantorel::store {

ReadPool::Guard::~Guard() {
    if (pool_) pool_->given_back(slot_);
}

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

ReadPool::Guard ReadPool::get(ReadKind kind) {
    expect_blocking_allowed("vault reader");
    const std::size_t start = next_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSize; ++i) {
        const std::size_t slot = (start + i) % kSize;
        std::unique_lock<common::Mutex> lock(slots_[slot].mutex, std::try_to_lock);
        if (lock.owns_lock()) return taken(slot, std::move(lock), kind);
    }
    const std::size_t slot = start % kSize;
    return taken(slot, std::unique_lock<common::Mutex>(slots_[slot].mutex), kind);
}

ReadPool::Guard ReadPool::taken(std::size_t slot, std::unique_lock<common::Mutex> lock, ReadKind kind) {
    {
        const common::LockGuard held(holders_mutex_);
        holders_[slot] = Holder{.read = ++reads_, .kind = kind};
    }
    return Guard(*this, slot, std::move(lock));
}

void ReadPool::given_back(std::size_t slot) {
    {
        const common::LockGuard held(holders_mutex_);
        holders_[slot] = Holder{};
    }
    given_back_.notify_all();
}

void ReadPool::wait_for_reads_under_way() {
    expect_blocking_allowed("vault reader");
    common::UniqueLock<common::Mutex> held(holders_mutex_);
    std::vector<std::pair<std::size_t, std::uint64_t>> under_way;
    for (std::size_t slot = 0; slot < kSize; ++slot) {
        const Holder& holder = holders_[slot];
        if (holder.read != 0 && holder.kind == ReadKind::WithheldInStatements)
            under_way.emplace_back(slot, holder.read);
    }
    given_back_.wait(held, [&]() REQUIRES(holders_mutex_) {
        return std::ranges::all_of(under_way, [&](const auto& read) REQUIRES(holders_mutex_) {
            return holders_[read.first].read != read.second;
        });
    });
}

}  // namespace vantorel::store
