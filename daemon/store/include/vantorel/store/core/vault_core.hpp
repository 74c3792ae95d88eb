// The connection core every vault component works through: the one writing connection, the
// pool of read-only connections, the artifacts directory with the key that seals its files,
// and the locks over them. The lock order is carried by the types: when both are needed, the
// ArtifactLock comes first and the writer is taken from it (writer(held)); no ArtifactLock is
// taken while a WriterLock is held. Builds that check blocking calls also check that order.
// Threading: safe from any thread; every acquisition blocks, and runtime threads may not make
// one (see blocking_check.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/derived_caches.hpp"
#include "vantorel/store/core/read_pool.hpp"
#include "vantorel/store/core/withheld_ranges.hpp"

namespace vantorel::store {

// Held while artifact files are written or removed; guards no data of its own. Reads need it
// not: a file is whole before its row is committed and removed only after its row.
class ArtifactLock {
public:
    ArtifactLock(ArtifactLock&& other) noexcept = default;
    ArtifactLock(const ArtifactLock&) = delete;
    ~ArtifactLock();

private:
    friend class VaultCore;
    explicit ArtifactLock(common::Mutex& mutex);
    std::unique_lock<common::Mutex> lock_;
};

// A lock handed on in the order it was asked for. The writer is taken again at once by work that
// goes in steps (a clearing's lots, a retention's passes): a plain mutex lets that thread win
// each time, and a recording waiting to store a moment would wait for all the steps.
class QueuedMutex {
public:
    void lock();
    void unlock();

private:
    common::Mutex mutex_;
    common::ConditionVariable turn_;
    std::uint64_t next_ticket_ GUARDED_BY(mutex_) = 0;
    std::uint64_t serving_ GUARDED_BY(mutex_) = 0;
};

// Exclusive use of the writing connection.
class WriterLock {
public:
    WriterLock(WriterLock&& other) noexcept = default;
    WriterLock(const WriterLock&) = delete;
    ~WriterLock();

    Database& db() { return *db_; }

private:
    friend class VaultCore;
    WriterLock(QueuedMutex& mutex, Database& db);
    std::unique_lock<QueuedMutex> lock_;
    Database* db_;
};

class VaultCore {
public:
    VaultCore(Database writer, std::unique_ptr<ReadPool> read_pool, std::filesystem::path artifacts_dir,
              common::SecureBuffer artifact_wrap_key, std::shared_ptr<DerivedCaches> derived_caches);
    VaultCore(const VaultCore&) = delete;
    VaultCore& operator=(const VaultCore&) = delete;

    [[nodiscard]] ArtifactLock lock_artifacts();
    // The writer when no artifact work is under way on this thread.
    [[nodiscard]] WriterLock writer();
    // The writer inside artifact work.
    [[nodiscard]] WriterLock writer(const ArtifactLock& held);
    [[nodiscard]] ReadPool::Guard reader(ReadKind kind = ReadKind::WithheldInStatements);
    ReadPool& read_pool() { return *read_pool_; }

    const std::filesystem::path& artifacts_dir() const { return artifacts_dir_; }
    std::span<const std::uint8_t> artifact_wrap_key() const { return artifact_wrap_key_.span(); }

    // Told by invalidate_derived_caches() along with the configured caches. Called while the
    // vault is being built; `cache` must outlive the core's use of it.
    void add_derived_cache(DerivedCaches& cache) { own_caches_.push_back(&cache); }
    void invalidate_derived_caches() noexcept;
    // Tells the derived caches a moment was written (DerivedCaches::moment_written).
    void moment_written(std::int64_t captured_at_ms) noexcept;
    // Counted by every committed deletion that took a moment packed in a segment, so that the
    // search for segments cut by deletions runs only when one can have been cut.
    void packed_moments_left() noexcept { packed_departures_.fetch_add(1); }
    [[nodiscard]] std::uint64_t packed_departures() const noexcept { return packed_departures_.load(); }
    // The ranges of the clearings under way, which every read leaves out.
    WithheldRanges& withheld() { return withheld_; }
    const WithheldRanges& withheld() const { return withheld_; }

private:
    QueuedMutex writer_mutex_;
    Database writer_;  // guarded by writer_mutex_
    std::unique_ptr<ReadPool> read_pool_;
    common::Mutex artifact_mutex_;
    std::filesystem::path artifacts_dir_;
    common::SecureBuffer artifact_wrap_key_;
    std::shared_ptr<DerivedCaches> derived_caches_;  // may be null
    std::vector<DerivedCaches*> own_caches_;         // the vault's own, fixed once it is built
    std::atomic<std::uint64_t> packed_departures_{0};
    WithheldRanges withheld_;
};

// Tells the derived caches when moments are about to leave and again once they have left (or
// the deletion failed), so that nothing derived while they were leaving survives in a cache.
class DerivedCachesInvalidation {
public:
    explicit DerivedCachesInvalidation(VaultCore& core) : core_(core) { core_.invalidate_derived_caches(); }
    DerivedCachesInvalidation(const DerivedCachesInvalidation&) = delete;
    DerivedCachesInvalidation& operator=(const DerivedCachesInvalidation&) = delete;
    ~DerivedCachesInvalidation() { core_.invalidate_derived_caches(); }

private:
    VaultCore& core_;
};

}  // namespace vantorel::store
