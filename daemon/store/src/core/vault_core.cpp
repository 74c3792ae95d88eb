#include "vantorel/store/core/vault_core.hpp"

#include <cstdio>
#include <cstdlib>

#include "vantorel/store/core/blocking_check.hpp"

namespace vantorel::store {
namespace {

// How many of each lock this thread holds; kept in every build, read only where checked.
thread_local int artifact_locks_held = 0;
thread_local int writer_locks_held = 0;

void expect_order(bool kept, const char* what) noexcept {
    if (kept || !blocking_calls_checked()) return;
    std::fprintf(stderr, "vault lock order broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

ArtifactLock::ArtifactLock(common::Mutex& mutex) : lock_(mutex) {
    ++artifact_locks_held;
}

ArtifactLock::~ArtifactLock() {
    if (lock_.owns_lock()) --artifact_locks_held;
}

void QueuedMutex::lock() {
    common::UniqueLock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&]() REQUIRES(mutex_) { return serving_ == ticket; });
}

void QueuedMutex::unlock() {
    {
        const common::LockGuard lock(mutex_);
        ++serving_;
    }
    turn_.notify_all();
}

WriterLock::WriterLock(QueuedMutex& mutex, Database& db) : lock_(mutex), db_(&db) {
    ++writer_locks_held;
}

WriterLock::~WriterLock() {
    if (lock_.owns_lock()) --writer_locks_held;
}

VaultCore::VaultCore(Database writer, std::unique_ptr<ReadPool> read_pool, std::filesystem::path artifacts_dir,
                     common::SecureBuffer artifact_wrap_key, std::shared_ptr<DerivedCaches> derived_caches)
    : writer_(std::move(writer)),
      read_pool_(std::move(read_pool)),
      artifacts_dir_(std::move(artifacts_dir)),
      artifact_wrap_key_(std::move(artifact_wrap_key)),
      derived_caches_(std::move(derived_caches)) {}

ArtifactLock VaultCore::lock_artifacts() {
    expect_blocking_allowed("artifact lock");
    expect_order(writer_locks_held == 0, "the artifact lock was asked for while the writer is held");
    return ArtifactLock(artifact_mutex_);
}

WriterLock VaultCore::writer() {
    expect_blocking_allowed("vault writer");
    expect_order(artifact_locks_held == 0, "the writer was asked for without the artifact lock this thread holds");
    return WriterLock(writer_mutex_, writer_);
}

WriterLock VaultCore::writer(const ArtifactLock& held) {
    (void)held;
    expect_blocking_allowed("vault writer");
    return WriterLock(writer_mutex_, writer_);
}

ReadPool::Guard VaultCore::reader(ReadKind kind) {
    return read_pool_->get(kind);
}

void VaultCore::invalidate_derived_caches() noexcept {
    if (derived_caches_) derived_caches_->invalidate();
    for (DerivedCaches* cache : own_caches_) cache->invalidate();
}

void VaultCore::moment_written(std::int64_t captured_at_ms) noexcept {
    if (derived_caches_) derived_caches_->moment_written(captured_at_ms);
    for (DerivedCaches* cache : own_caches_) cache->moment_written(captured_at_ms);
}

}  // namespace vantorel::store
