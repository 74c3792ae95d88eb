// The storage limit of the vault's artifacts and the passes that keep under it (oldest moments
// first, then the segments and audio nothing refers to any more), and the clearing of history
// in a time range. What counts toward the limit is read from a running total that the schema
// keeps beside the artifact rows, so the check after every stored moment costs one row read.
// Threading: safe from any thread; every call but storage_limit_bytes blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/thread_annotations.hpp"
#include "vantorel/contract/settings_records.hpp"

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;
class DerivedCachesInvalidation;

inline constexpr std::uint64_t kDefaultStorageLimitBytes = contract::AppSettings::kDefaultStorageLimitBytes;

// A running total of stored bytes that did not match the full sum of the artifact rows.
struct StoredBytesDrift {
    std::optional<std::int64_t> running;  // none when the total's row was missing
    std::int64_t summed = 0;
};

class Retention {
public:
    Retention(VaultCore& core, Artifacts& artifacts, std::uint64_t storage_limit_bytes)
        : core_(core), artifacts_(artifacts), storage_limit_bytes_(storage_limit_bytes) {}

    std::uint64_t storage_limit_bytes() const { return storage_limit_bytes_.load(); }
    // Applies the new limit at once; on failure the previous limit stays.
    StoreResult<void> set_storage_limit_bytes(std::uint64_t limit);
    StoreResult<void> enforce();
    // Checks the running total of stored bytes against a full sum and puts the sum in its place
    // when they differ; returns the difference found, none when they matched.
    StoreResult<std::optional<StoredBytesDrift>> reconcile_stored_bytes();
    // Deletes the moments captured in [from_ms, to_ms], the segments left without a moment, the
    // audio segments, memories and slot summaries overlapping it and the counted terms last seen
    // in it, then empties the write-ahead log, so that none of the range's words stay in pages
    // the vault no longer uses (the full-text deletions take them out of the index's pages at
    // once, or, for a range of many rows, one merge of the whole index does); returns how many
    // moments went. Reads under way when it begins end before it takes anything.
    // A clearing is kept in the vault until it is through, so that one cut short by a crash or
    // a failure is finished later by finish_interrupted_clearings(); its range is withheld from
    // every read (WithheldRanges) from its start until it is through.
    StoreResult<std::uint64_t> delete_history(std::int64_t from_ms, std::int64_t to_ms);
    // Withholds from every read the ranges of the clearings that began and did not end (the
    // vault's opening calls it: a quick read of what the vault keeps of them). One whose range
    // runs on past the clock's reading now (the clock was set back) is finished here instead, as
    // what is recorded from now on falls in it.
    StoreResult<void> withhold_interrupted_clearings();
    // Finishes every clearing that began and did not end (Vault::finish_opening calls it);
    // returns how many moments went. Each range shows again once its clearing is through.
    StoreResult<std::uint64_t> finish_interrupted_clearings();
    // Whether [from_ms, to_ms] overlaps one of the latest ranges cleared since the vault was
    // opened, each up to the moment it was cleared: what was recorded there and arrives only now,
    // as speech does once its segment ends, goes with the rest of the range.
    bool overlaps_cleared_history(std::int64_t from_ms, std::int64_t to_ms) const;
    // Called before each lot of a clearing but its first, where a clearing can be cut short:
    // tests hold a clearing there. Set before the vault is shared.
    void set_before_next_lot(std::function<void()> hook) { before_next_lot_ = std::move(hook); }
    // Clearings stop before their next lot (failing with StoreError::stopped(), kept for the next
    // opening to finish) and retention before its next pass: the daemon's shutdown need not wait
    // for a clearing of months. Never blocks.
    void stop() noexcept { stopping_.store(true); }

private:
    // The clearings kept in the vault that are not through: each range's start and end.
    StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> kept_clearings();
    // One retention pass; true when it deleted anything. The derived caches are told (through
    // `invalidation`, made on the first pass that has moments to delete) only when moments go.
    StoreResult<bool> pass(std::optional<DerivedCachesInvalidation>& invalidation);
    // The clearing of delete_history; `resumed` for one cut short, whose rows may be gone already
    // while the full-text index still holds their words.
    class Clearing;
    StoreResult<std::uint64_t> clear_range(std::int64_t from_ms, std::int64_t to_ms, bool resumed);

    VaultCore& core_;
    Artifacts& artifacts_;
    std::atomic<std::uint64_t> storage_limit_bytes_;
    std::function<void()> before_next_lot_;
    std::atomic<bool> stopping_{false};
    mutable common::Mutex cleared_mutex_;
    std::vector<std::pair<std::int64_t, std::int64_t>> cleared_ranges_ GUARDED_BY(cleared_mutex_);
};

}  // namespace vantorel::store
