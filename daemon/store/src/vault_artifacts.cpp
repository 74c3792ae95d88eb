#include <chrono>

#include "query.hpp"
#include "vantorel/store/vault.hpp"

namespace vantorel::store {

namespace {

StoreResult<void> insert_artifact_row(Database& db, const StagedArtifact& staged) {
    auto inserted = execute(db,
                            "INSERT INTO artifacts (id, content_type, byte_length, format_version, wrapped_key, "
                            "wrapping_nonce) VALUES (?1, ?2, ?3, 1, ?4, ?5)",
                            staged.id, staged.content_type, clamp_to_int64(staged.byte_length),
                            std::span<const std::uint8_t>(staged.wrapped_key),
                            std::span<const std::uint8_t>(staged.wrapping_nonce));
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

struct ArtifactRow {
    std::string content_type;
    std::int64_t format_version = 0;
    std::optional<std::vector<std::uint8_t>> wrapped_key;
    std::optional<std::vector<std::uint8_t>> wrapping_nonce;
};

std::optional<std::span<const std::uint8_t>> as_span(const std::optional<std::vector<std::uint8_t>>& blob) {
    return blob ? std::optional<std::span<const std::uint8_t>>(*blob) : std::nullopt;
}

}  // namespace

std::optional<common::SecureBuffer> Vault::legacy_key_copy() {
    std::lock_guard<std::mutex> lock(legacy_key_mutex_);
    if (!legacy_key_) return std::nullopt;
    return common::SecureBuffer::copy_of(legacy_key_->span());
}

void Vault::forget_legacy_key() {
    std::lock_guard<std::mutex> lock(legacy_key_mutex_);
    legacy_key_.reset();
}

StoreResult<StagedArtifact> Vault::stage_artifact_unlocked(std::string_view content_type,
                                                           std::span<const std::uint8_t> plaintext) {
    return stage_artifact_file(artifacts_dir_, artifact_wrap_key_.span(), content_type, plaintext);
}

StoreResult<std::string> Vault::put_artifact(std::string_view content_type, std::span<const std::uint8_t> plaintext) {
    auto files = artifact_lock();
    auto staged = stage_artifact_unlocked(content_type, plaintext);
    if (!staged) return std::unexpected(staged.error());
    StoreResult<void> inserted = [&] {
        auto w = writer();
        return insert_artifact_row(w.db, *staged);
    }();
    if (!inserted) {
        discard_staged_artifact(artifacts_dir_, staged->id);
        return std::unexpected(inserted.error());
    }
    return staged->id;
}

StoreResult<protocol::ArtifactPayload> Vault::read_artifact(std::string_view artifact_id) {
    auto files = artifact_lock();
    auto found = [&] {
        auto w = writer();
        return query_first(
            w.db, "SELECT content_type, format_version, wrapped_key, wrapping_nonce FROM artifacts WHERE id = ?1",
            [](Statement& s) {
                return ArtifactRow{s.text(0), s.int64(1), s.optional_blob(2), s.optional_blob(3)};
            },
            artifact_id);
    }();
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    ArtifactRow& row = **found;
    StoreResult<common::SecureBuffer> plaintext = std::unexpected(StoreError::crypto());
    if (row.format_version < 1) {
        auto legacy_key = legacy_key_copy();
        if (!legacy_key) return std::unexpected(StoreError::crypto());
        plaintext = read_legacy_artifact_file(artifacts_dir_, legacy_key->span(), artifact_id, row.content_type);
    } else if (row.format_version == 1) {
        plaintext = read_artifact_file(artifacts_dir_, artifact_wrap_key_.span(), artifact_id, row.content_type,
                                       as_span(row.wrapped_key), as_span(row.wrapping_nonce));
    }
    if (!plaintext) return std::unexpected(plaintext.error());
    return protocol::ArtifactPayload{std::string(artifact_id), std::move(row.content_type), std::move(*plaintext)};
}

StoreResult<void> Vault::delete_artifact_record_and_file(std::string_view artifact_id) {
    {
        auto w = writer();
        if (auto removed = execute(w.db, "DELETE FROM artifacts WHERE id = ?1", artifact_id); !removed) {
            return std::unexpected(removed.error());
        }
    }
    auto files = artifact_lock();
    return delete_artifact_file(artifacts_dir_, artifact_id);
}

void Vault::remove_artifact_files(const std::vector<std::string>& artifact_ids) {
    auto files = artifact_lock();
    for (const std::string& id : artifact_ids) (void)delete_artifact_file(artifacts_dir_, id);
}

StoreResult<std::uint64_t> Vault::migrate_legacy_artifacts() {
    auto legacy_rows = [&] {
        auto w = writer();
        return query_rows(w.db, "SELECT id, content_type FROM artifacts WHERE format_version < 1 ORDER BY id",
                          [](Statement& s) {
                              return std::pair{s.text(0), s.text(1)};
                          });
    }();
    if (!legacy_rows) return std::unexpected(legacy_rows.error());
    if (legacy_rows->empty()) {
        forget_legacy_key();
        return 0;
    }
    auto legacy_key = legacy_key_copy();
    if (!legacy_key) return std::unexpected(StoreError::crypto());
    for (const auto& [id, content_type] : *legacy_rows) {
        auto files = artifact_lock();
        auto resealed = reseal_legacy_artifact_file(artifacts_dir_, legacy_key->span(), artifact_wrap_key_.span(), id,
                                                    content_type);
        if (!resealed) return std::unexpected(resealed.error());
        {
            auto w = writer();
            auto updated = execute(w.db,
                                   "UPDATE artifacts SET format_version = 1, wrapped_key = ?2, wrapping_nonce = ?3 "
                                   "WHERE id = ?1",
                                   id, std::span<const std::uint8_t>(resealed->wrapped_key),
                                   std::span<const std::uint8_t>(resealed->wrapping_nonce));
            if (!updated) return std::unexpected(updated.error());
        }
        if (auto removed = delete_legacy_artifact_file(artifacts_dir_, id); !removed) {
            return std::unexpected(removed.error());
        }
    }
    forget_legacy_key();
    return legacy_rows->size();
}

StoreResult<std::optional<std::int64_t>> Vault::artifact_format_version(std::string_view artifact_id) {
    auto w = writer();
    return query_first(w.db, "SELECT format_version FROM artifacts WHERE id = ?1", read_int0, artifact_id);
}

StoreResult<std::uint64_t> Vault::run_artifact_maintenance() {
    auto migrated = migrate_legacy_artifacts();
    if (!migrated) return std::unexpected(migrated.error());
    (void)cleanup_unreferenced_gop_artifacts();
    auto files = artifact_lock();
    auto swept =
        sweep_artifact_files(artifacts_dir_, [this](std::string_view id) { return artifact_format_version(id); });
    if (!swept) return std::unexpected(swept.error());
    return *migrated;
}

StoreResult<std::uint64_t> Vault::cleanup_unreferenced_gop_artifacts() {
    auto unreferenced = [&] {
        auto w = writer();
        return query_rows(w.db,
                          "SELECT id FROM artifacts WHERE content_type LIKE 'video/x-ivf%' "
                          "AND id NOT IN (SELECT artifact_id FROM gop_segments WHERE artifact_id IS NOT NULL)",
                          read_text0);
    }();
    if (!unreferenced) return std::unexpected(unreferenced.error());
    for (const std::string& id : *unreferenced) (void)delete_artifact_record_and_file(id);
    return unreferenced->size();
}

StoreResult<std::uint64_t> Vault::rollback_orphan_gops() {
    std::vector<std::string> segment_artifacts;
    std::uint64_t rolled_back = 0;
    {
        auto w = writer();
        auto transaction = Transaction::begin(w.db);
        if (!transaction) return std::unexpected(transaction.error());
        auto segments =
            query_rows(w.db,
                       "SELECT id, artifact_id FROM gop_segments WHERE status IN ('writing', 'failed') "
                       "OR id IN (SELECT segment_id FROM gop_pack_jobs WHERE state IN ('pending', 'running') "
                       "AND segment_id IS NOT NULL)",
                       [](Statement& s) {
                           return std::pair{s.text(0), s.optional_text(1)};
                       });
        if (!segments) return std::unexpected(segments.error());
        for (const auto& [segment_id, artifact_id] : *segments) {
            for (const char* sql :
                 {"UPDATE moments SET gop_segment_id = NULL, gop_index = NULL WHERE gop_segment_id = ?1",
                  "DELETE FROM gop_frames WHERE segment_id = ?1",
                  "UPDATE gop_pack_jobs SET segment_id = NULL WHERE segment_id = ?1",
                  "DELETE FROM gop_segments WHERE id = ?1"}) {
                if (auto done = execute(w.db, sql, segment_id); !done) return std::unexpected(done.error());
            }
            if (artifact_id) {
                if (auto done = execute(w.db, "DELETE FROM artifacts WHERE id = ?1", *artifact_id); !done) {
                    return std::unexpected(done.error());
                }
                segment_artifacts.push_back(*artifact_id);
            }
        }
        const std::int64_t now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        auto failed = execute(w.db,
                              "UPDATE gop_pack_jobs SET state = 'failed', error = COALESCE(error, 'orphaned by process "
                              "restart'), updated_at_ms = ?1 WHERE state IN ('pending', 'running')",
                              now_ms);
        if (!failed) return std::unexpected(failed.error());
        if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
        rolled_back = segments->size();
    }
    remove_artifact_files(segment_artifacts);
    return rolled_back;
}

}  // namespace vantorel::store
