#include <sys/stat.h>
#include <unistd.h>

#include "vantorel/store/core/vault.hpp"

#include "vantorel/common/log.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/read_pool.hpp"
#include "vantorel/store/core/schema.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::store {

namespace {

bool database_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size != 0;
}

StoreResult<void> ensure_private_dir(const std::filesystem::path& path) {
    if (auto ensured = common::ensure_private_directory(path); !ensured) {
        return std::unexpected(StoreError::io(ensured.error().code, ensured.error().message));
    }
    return {};
}

// A database keyed with the vault key itself (the legacy way) is re-keyed in place to the
// derived key; any other key failure is InvalidKey.
StoreResult<Database> open_legacy_and_rekey(const std::filesystem::path& path, std::span<const std::uint8_t> vault_key,
                                            std::span<const std::uint8_t> database_key) {
    auto legacy = open_keyed_database(path, vault_key);
    if (!legacy) {
        if (legacy.error().kind() == StoreError::Kind::InvalidKey) return std::unexpected(StoreError::invalid_key());
        return std::unexpected(legacy.error());
    }
    // Re-keying is not possible in write-ahead mode.
    if (auto prepared = legacy->exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;"); !prepared) {
        return std::unexpected(prepared.error());
    }
    VANTOREL_TRY_VOID(rekey_database(*legacy, database_key));
    *legacy = Database();
    auto reopened = open_keyed_database(path, database_key);
    if (!reopened && reopened.error().kind() == StoreError::Kind::InvalidKey) {
        return std::unexpected(StoreError::invalid_key());
    }
    return reopened;
}

// A repair that failed leaves its work for the next pass; it is said, not fatal.
void note_failed_repair(common::Logger& log, std::string_view repair, const StoreResult<std::uint64_t>& result) {
    if (!result) log.log("could not {}: {}", repair, result.error().text());
}

}  // namespace

StoreResult<std::filesystem::path> default_data_dir(const common::Locations& locations) {
    if (auto folder = locations.data_folder()) return *folder;
    return std::unexpected(StoreError::io(std::make_error_code(std::errc::no_such_file_or_directory),
                                          "no home directory to hold the data directory"));
}

StoreResult<VaultConfig> VaultConfig::with_defaults(const common::Locations& locations) {
    auto data_dir = default_data_dir(locations);
    if (!data_dir) return std::unexpected(data_dir.error());
    return VaultConfig{*data_dir, kDefaultStorageLimitBytes};
}

StoreResult<std::shared_ptr<Vault>> Vault::open(VaultConfig config, KeyProvider& keys) {
    const bool has_database = database_exists(config.data_dir / kDatabaseFileName);
    auto loaded = keys.load();
    if (!loaded) return std::unexpected(loaded.error());
    if (*loaded) return open_with_key(std::move(config), (*loaded)->span());
    if (has_database) return std::unexpected(StoreError::missing_vault_key());
    auto created = keys.create();
    if (!created) return std::unexpected(created.error());
    return open_with_key(std::move(config), created->span());
}

StoreResult<std::shared_ptr<Vault>> Vault::open_with_key(VaultConfig config, std::span<const std::uint8_t> vault_key) {
    VANTOREL_TRY_VOID(ensure_private_dir(config.data_dir));
    const std::filesystem::path artifacts_dir = config.data_dir / kArtifactsDirName;
    VANTOREL_TRY_VOID(ensure_private_dir(artifacts_dir));
    const std::filesystem::path db_path = config.data_dir / kDatabaseFileName;
    const common::SecureBuffer database_key = derive_database_key(vault_key);
    const bool fresh = !database_exists(db_path);

    auto writer = open_keyed_database(db_path, database_key.span());
    if (!writer && !fresh && writer.error().kind() == StoreError::Kind::InvalidKey) {
        writer = open_legacy_and_rekey(db_path, vault_key, database_key.span());
    }
    if (!writer) return std::unexpected(writer.error());

    VANTOREL_TRY_VOID(run_schema_sequence(*writer));
    auto cutover = read_summary_slot_cutover(*writer);
    if (!cutover) return std::unexpected(cutover.error());
    if (auto timeout = writer->exec("PRAGMA busy_timeout = 5000;"); !timeout) return std::unexpected(timeout.error());
    VANTOREL_TRY_VOID(set_database_file_permissions(db_path));
    auto pool = ReadPool::open(db_path, database_key.span());
    if (!pool) return std::unexpected(pool.error());

    auto core = std::make_unique<VaultCore>(std::move(*writer), std::move(*pool), artifacts_dir,
                                            derive_artifact_wrap_key(vault_key), std::move(config.derived_caches));
    std::shared_ptr<Vault> vault(
        new Vault(std::move(core), common::SecureBuffer::copy_of(vault_key), config.storage_limit_bytes, *cutover));

    // Start-up repairs of the packer's leftovers; none of them may keep the vault from opening.
    GopSegments& segments = vault->gop_segments();
    note_failed_repair(vault->log_, "roll back unfinished packing", segments.rollback_orphans());
    note_failed_repair(vault->log_, "reconcile packed stills", segments.reconcile_packed_stills());
    note_failed_repair(vault->log_, "remove unreferenced artifacts", segments.cleanup_unreferenced_artifacts());
    // A clearing cut short is finished later (finish_opening), unless the clock was set back past
    // its end; until then nothing of it shows.
    VANTOREL_TRY_VOID(vault->retention().withhold_interrupted_clearings());
    return vault;
}

StoreResult<std::uint64_t> Vault::finish_opening() {
    auto finished = retention_.finish_interrupted_clearings();
    if (!finished && finished.error().kind() == StoreError::Kind::Stopped) return finished;
    note_failed_repair(log_, "finish an interrupted history clearing", finished);
    VANTOREL_TRY_VOID(retention_.enforce());
    return finished.value_or(0);
}

Vault::Vault(std::unique_ptr<VaultCore> core, common::SecureBuffer legacy_key, std::uint64_t storage_limit_bytes,
             std::optional<std::int64_t> summary_slot_cutover_ms)
    : core_(std::move(core)),
      artifacts_(*core_, std::move(legacy_key)),
      gop_segments_(*core_, artifacts_),
      retention_(*core_, artifacts_, storage_limit_bytes),
      moments_(*core_, artifacts_, retention_),
      audio_queue_(*core_, artifacts_),
      conversations_(*core_),
      summary_slot_cutover_ms_(summary_slot_cutover_ms),
      search_index_(*core_),
      accessibility_snapshots_(*core_, artifacts_, moments_, search_index_),
      memories_(*core_),
      activity_(*core_),
      text_df_(*core_, summary_slot_cutover_ms),
      summaries_(*core_, summary_slot_cutover_ms, moments_, activity_, accessibility_snapshots_) {}

Vault::~Vault() = default;

ReadPool& Vault::read_pool() {
    return core_->read_pool();
}

const std::filesystem::path& Vault::artifacts_dir() const {
    return core_->artifacts_dir();
}

StoreResult<std::uint64_t> Vault::run_artifact_maintenance() {
    VANTOREL_TRY(migrated, artifacts_.migrate_legacy());
    note_failed_repair(log_, "remove unreferenced artifacts", gop_segments_.cleanup_unreferenced_artifacts());
    VANTOREL_TRY_VOID(artifacts_.sweep_stray_files());
    VANTOREL_TRY(drift, retention_.reconcile_stored_bytes());
    if (drift) {
        log_.log("the running total of stored bytes read {}, the artifacts sum to {}; corrected",
                 drift->running ? std::to_string(*drift->running) : std::string("nothing"), drift->summed);
    }
    return migrated;
}

}  // namespace vantorel::store
