// Three read-only (query_only) connections to the vault database. Up to three reads run at
// once beside the writer; a fourth waits. Safe to use from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/thread_annotations.hpp"
#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

// How a read keeps what a history clearing takes out of its answer.
enum class ReadKind {
    // Writes the withheld ranges into its statements once it holds its connection.
    WithheldInStatements,
    // Leaves the withheld ranges out of what it found at its end, and reads again when a clearing
    // was through meanwhile (a search, which may take seconds over a large index).
    WithheldAfterwards,
};

class ReadPool {
public:
    static constexpr std::size_t kSize = 3;

    // Exclusive use of one pooled connection until the guard goes away.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), slot_(other.slot_), lock_(std::move(other.lock_)) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

        Database& db() { return pool_->slots_[slot_].db; }
        Database* operator->() { return &db(); }

    private:
        friend class ReadPool;
        Guard(ReadPool& pool, std::size_t slot, std::unique_lock<common::Mutex> lock)
            : pool_(&pool), slot_(slot), lock_(std::move(lock)) {}
        ReadPool* pool_;
        std::size_t slot_;
        std::unique_lock<common::Mutex> lock_;
    };

    static StoreResult<std::unique_ptr<ReadPool>> open(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> database_key);

    // Tries every connection without waiting, starting at a different one on each call; when
    // all are busy, waits for the one it started at. Never fails.
    Guard get(ReadKind kind = ReadKind::WithheldInStatements);
    // Returns once every read of the WithheldInStatements kind that held a connection when it was
    // called has given it back. A history clearing calls it after withholding its range and before
    // it deletes anything, so every read either ended before the clearing took a row or leaves the
    // whole range out; a read of the other kind under way is not waited for, as it leaves the
    // range out of what it found at its end.
    void wait_for_reads_under_way();

private:
    struct Slot {
        common::Mutex mutex;
        Database db;  // used by whoever holds `mutex` (through a Guard)
    };
    // Who holds a slot: the number of the read (0 while none does) and its kind.
    struct Holder {
        std::uint64_t read = 0;
        ReadKind kind = ReadKind::WithheldInStatements;
    };
    ReadPool() = default;
    Guard taken(std::size_t slot, std::unique_lock<common::Mutex> lock, ReadKind kind);
    void given_back(std::size_t slot);

    std::array<Slot, kSize> slots_;
    std::atomic<std::size_t> next_{0};
    // Taken after a slot's mutex, never while waiting for one.
    common::Mutex holders_mutex_;
    common::ConditionVariable given_back_;
    std::array<Holder, kSize> holders_ GUARDED_BY(holders_mutex_);
    std::uint64_t reads_ GUARDED_BY(holders_mutex_) = 0;
};

}  // namespace vantorel::store
