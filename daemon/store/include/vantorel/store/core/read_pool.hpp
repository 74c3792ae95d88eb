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
#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class ReadPool {
public:
    static constexpr std::size_t kSize = 3;

    // Exclusive use of one pooled connection until the guard goes away.
    class Guard {
    public:
        Database& db() { return *db_; }
        Database* operator->() { return db_; }

    private:
        friend class ReadPool;
        Guard(std::unique_lock<common::Mutex> lock, Database& db) : lock_(std::move(lock)), db_(&db) {}
        std::unique_lock<common::Mutex> lock_;
        Database* db_;
    };

    static StoreResult<std::unique_ptr<ReadPool>> open(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> database_key);

    // Tries every connection without waiting, starting at a different one on each call; when
    // all are busy, waits for the one it started at. Never fails.
    Guard get();
    // Returns once every read that held a connection when it was called has given it back. A
    // history clearing calls it after withholding its range and before it deletes anything: a read
    // writes the withheld ranges into its statements once it holds its connection, so every read
    // either ended before the clearing took a row or leaves the whole range out.
    void wait_for_reads_under_way();

private:
    struct Slot {
        common::Mutex mutex;
        Database db;  // used by whoever holds `mutex` (through a Guard)
    };
    ReadPool() = default;

    std::array<Slot, kSize> slots_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace vantorel::store
