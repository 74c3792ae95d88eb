// The vault: the daemon's encrypted store. One SQLCipher database (one writing connection plus a
// pool of three read-only ones) and a directory of encrypted artifact files, both in the data
// directory, opened under keys derived from the vault key. Its work is done by one component
// per aggregate over the shared connection core (vault_core.hpp, which holds the lock order,
// is the store's own).
// Threading: one Vault is opened at start-up and shared (std::shared_ptr) by every task; every
// component is safe to call from any thread and blocks, so runtime threads reach it only
// through work run on a blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "vantorel/common/locations.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/artifacts/gop_segments.hpp"
#include "vantorel/store/components/accessibility_snapshots.hpp"
#include "vantorel/store/components/activity.hpp"
#include "vantorel/store/components/audio_queue.hpp"
#include "vantorel/store/components/conversations.hpp"
#include "vantorel/store/components/memories.hpp"
#include "vantorel/store/components/moments.hpp"
#include "vantorel/store/components/retention.hpp"
#include "vantorel/store/core/derived_caches.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/store/search/search_index.hpp"
#include "vantorel/store/search/text_df.hpp"
#include "vantorel/store/summaries/summaries.hpp"

namespace vantorel::store {

class ReadPool;
class VaultCore;

inline constexpr std::string_view kDatabaseFileName = "vantorel.sqlite3";
inline constexpr std::string_view kArtifactsDirName = "artifacts";

// The installed data folder, ${XDG_DATA_HOME:-$HOME/.local/share}/Vantorel. Fails when no home
// directory can be found: the vault never falls back to a shared temporary directory.
StoreResult<std::filesystem::path> default_data_dir(const common::Locations& locations);

struct VaultConfig {
    std::filesystem::path data_dir;
    std::uint64_t storage_limit_bytes = kDefaultStorageLimitBytes;
    // Dropped before moments leave the vault; none when nothing derived is cached.
    std::shared_ptr<DerivedCaches> derived_caches;

    // The default data directory and storage limit.
    static StoreResult<VaultConfig> with_defaults(const common::Locations& locations);
};

class Vault {
public:
    // Loads the vault key (creating one only when there is no database yet) and opens with it.
    static StoreResult<std::shared_ptr<Vault>> open(VaultConfig config, KeyProvider& keys);
    static StoreResult<std::shared_ptr<Vault>> open_with_key(VaultConfig config,
                                                             std::span<const std::uint8_t> vault_key);

    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    ~Vault();

    Artifacts& artifacts() { return artifacts_; }
    GopSegments& gop_segments() { return gop_segments_; }
    Moments& moments() { return moments_; }
    AudioQueue& audio_queue() { return audio_queue_; }
    Conversations& conversations() { return conversations_; }
    Retention& retention() { return retention_; }
    SearchIndex& search_index() { return search_index_; }
    AccessibilitySnapshots& accessibility_snapshots() { return accessibility_snapshots_; }
    Memories& memories() { return memories_; }
    Activity& activity() { return activity_; }
    TextDf& text_df() { return text_df_; }
    Summaries& summaries() { return summaries_; }

    // What the opening leaves to be done while the vault already serves, as at a year of
    // recording it can take minutes: the clearings cut short are finished (their ranges withheld
    // from every read until then), then the storage limit is enforced. Both work in lots that
    // hand the writer on, so recording goes on meanwhile. Returns how many moments the clearings
    // took; fails when the storage limit cannot be enforced (a clearing that fails stays kept,
    // and withheld, for the next opening), and with StoreError::stopped() when Retention::stop()
    // ended a clearing between two lots.
    StoreResult<std::uint64_t> finish_opening();

    // Legacy migration, unreferenced GOP artifacts, the sweep of stray and temporary files, then
    // the running total of stored bytes checked against a full sum (and corrected, with a log
    // line, when it is off). Returns how many artifacts were migrated.
    StoreResult<std::uint64_t> run_artifact_maintenance();

    ReadPool& read_pool();
    const std::optional<std::int64_t>& summary_slot_cutover_ms() const { return summary_slot_cutover_ms_; }
    const std::filesystem::path& artifacts_dir() const;

private:
    Vault(std::unique_ptr<VaultCore> core, common::SecureBuffer legacy_key, std::uint64_t storage_limit_bytes,
          std::optional<std::int64_t> summary_slot_cutover_ms);

    // Its repairs and corrections, said and never fatal.
    common::Logger log_{"vault"};
    std::unique_ptr<VaultCore> core_;
    Artifacts artifacts_;
    GopSegments gop_segments_;
    Retention retention_;
    Moments moments_;
    AudioQueue audio_queue_;
    Conversations conversations_;
    std::optional<std::int64_t> summary_slot_cutover_ms_;
    SearchIndex search_index_;
    AccessibilitySnapshots accessibility_snapshots_;
    Memories memories_;
    Activity activity_;
    TextDf text_df_;
    Summaries summaries_;
};

}  // namespace vantorel::store
