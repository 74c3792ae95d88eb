#include "vantorel/store/artifacts/artifacts.hpp"

#include <filesystem>
#include <system_error>

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

StoreResult<void> Artifacts::insert_row(Database& db, const StagedArtifact& staged) {
    VANTOREL_TRY_VOID(execute(db,
                              Cached{"INSERT INTO artifacts (id, content_type, byte_length, format_version, "
                                     "wrapped_key, wrapping_nonce) VALUES (?1, ?2, ?3, 1, ?4, ?5)"},
                              staged.id, staged.content_type, clamp_to_int64(staged.byte_length),
                              std::span<const std::uint8_t>(staged.wrapped_key),
                              std::span<const std::uint8_t>(staged.wrapping_nonce)));
    return {};
}

namespace {

struct ArtifactRow {
    std::string content_type;
    std::int64_t format_version = 0;
    std::optional<std::vector<std::uint8_t>> wrapped_key;
    std::optional<std::vector<std::uint8_t>> wrapping_nonce;
};

std::optional<std::span<const std::uint8_t>> as_span(const std::optional<std::vector<std::uint8_t>>& blob) {
    return blob ? std::optional<std::span<const std::uint8_t>>(*blob) : std::nullopt;
}

StoreResult<std::optional<std::int64_t>> artifact_format_version(Database& db, std::string_view artifact_id) {
    return query_first(db, Cached{"SELECT format_version FROM artifacts WHERE id = ?1"}, read_int0, artifact_id);
}

// On a read connection.
StoreResult<std::optional<ArtifactRow>> artifact_row(VaultCore& core, std::string_view artifact_id) {
    auto r = core.reader();
    return query_first(
        r.db(), Cached{"SELECT content_type, format_version, wrapped_key, wrapping_nonce FROM artifacts WHERE id = ?1"},
        [](Statement& s) {
            return ArtifactRow{s.text(0), s.int64(1), s.optional_blob(2), s.optional_blob(3)};
        },
        artifact_id);
}

}  // namespace

Artifacts::Artifacts(VaultCore& core, common::SecureBuffer legacy_key)
    : core_(core), legacy_key_(std::move(legacy_key)) {}

std::optional<common::SecureBuffer> Artifacts::legacy_key_copy() {
    common::LockGuard lock(legacy_key_mutex_);
    if (!legacy_key_) return std::nullopt;
    return common::SecureBuffer::copy_of(legacy_key_->span());
}

ArtifactLock Artifacts::lock() {
    return core_.lock_artifacts();
}

void Artifacts::forget_legacy_key() {
    common::LockGuard lock(legacy_key_mutex_);
    legacy_key_.reset();
}

StoreResult<StagedArtifact> Artifacts::stage(const ArtifactLock& held, std::string_view content_type,
                                             std::span<const std::uint8_t> plaintext) {
    (void)held;
    return stage_artifact_file(core_.artifacts_dir(), core_.artifact_wrap_key(), content_type, plaintext);
}

StoreResult<std::string> Artifacts::put(std::string_view content_type, std::span<const std::uint8_t> plaintext) {
    auto files = lock();
    VANTOREL_TRY(staged, stage(files, content_type, plaintext));
    StoreResult<void> inserted = [&] {
        auto w = core_.writer(files);
        return insert_row(w.db(), staged);
    }();
    if (!inserted) {
        discard_staged_artifact(core_.artifacts_dir(), staged.id);
        return std::unexpected(inserted.error());
    }
    return staged.id;
}

// Reads take neither the writer nor the artifact lock, so they never wait behind a write. A file
// is complete once its row is there (written, then renamed into place, before the row); it may
// only be removed after its row, so one gone while it was being read belonged to an artifact
// that was deleted meanwhile.
StoreResult<OpenedArtifactContent> Artifacts::open(std::string_view artifact_id) {
    VANTOREL_TRY(found, artifact_row(core_, artifact_id));
    if (!found) return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    ArtifactRow& row = *found;
    StoreResult<OpenedArtifact> opened = std::unexpected(StoreError::crypto());
    if (row.format_version < 1) {
        auto legacy_key = legacy_key_copy();
        if (!legacy_key) return std::unexpected(StoreError::crypto());
        auto plaintext =
            read_legacy_artifact_file(core_.artifacts_dir(), legacy_key->span(), artifact_id, row.content_type);
        if (plaintext) {
            opened = OpenedArtifact(std::move(*plaintext));
        } else {
            opened = std::unexpected(plaintext.error());
        }
    } else if (row.format_version == 1) {
        opened = open_artifact_file(core_.artifacts_dir(), core_.artifact_wrap_key(), artifact_id, row.content_type,
                                    as_span(row.wrapped_key), as_span(row.wrapping_nonce));
    }
    if (!opened && opened.error().io_error() == std::errc::no_such_file_or_directory) {
        VANTOREL_TRY(still_there, artifact_row(core_, artifact_id));
        if (!still_there) return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    }
    if (!opened) return std::unexpected(opened.error());
    return OpenedArtifactContent{std::string(artifact_id), std::move(row.content_type), std::move(*opened)};
}

StoreResult<bool> Artifacts::is_stored(std::string_view artifact_id) {
    VANTOREL_TRY(found, artifact_row(core_, artifact_id));
    if (!found) return false;
    VANTOREL_TRY(path, found->format_version < 1 ? legacy_artifact_path(core_.artifacts_dir(), artifact_id)
                                                 : artifact_path(core_.artifacts_dir(), artifact_id));
    std::error_code error;
    const bool there = std::filesystem::exists(path, error);
    if (error) return std::unexpected(StoreError::io(error));
    return there;
}

StoreResult<ArtifactContent> Artifacts::read(std::string_view artifact_id) {
    VANTOREL_TRY(opened, open(artifact_id));
    return ArtifactContent{std::move(opened.id), std::move(opened.content_type), opened.bytes.plaintext()};
}

StoreResult<void> Artifacts::remove(std::string_view artifact_id) {
    {
        auto w = core_.writer();
        VANTOREL_TRY_VOID(execute(w.db(), Cached{"DELETE FROM artifacts WHERE id = ?1"}, artifact_id));
    }
    auto files = lock();
    return delete_artifact_file(core_.artifacts_dir(), artifact_id);
}

void Artifacts::remove_files(const std::vector<std::string>& artifact_ids) {
    auto files = lock();
    for (const std::string& id : artifact_ids) (void)delete_artifact_file(core_.artifacts_dir(), id);
}

StoreResult<std::uint64_t> Artifacts::migrate_legacy() {
    auto legacy_rows = [&] {
        auto w = core_.writer();
        return query_rows(w.db(), "SELECT id, content_type FROM artifacts WHERE format_version < 1 ORDER BY id",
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
        auto files = lock();
        VANTOREL_TRY(resealed, reseal_legacy_artifact_file(core_.artifacts_dir(), legacy_key->span(),
                                                           core_.artifact_wrap_key(), id, content_type));
        {
            auto w = core_.writer(files);
            VANTOREL_TRY_VOID(execute(w.db(),
                                      "UPDATE artifacts SET format_version = 1, wrapped_key = ?2, wrapping_nonce = ?3 "
                                      "WHERE id = ?1",
                                      id, std::span<const std::uint8_t>(resealed.wrapped_key),
                                      std::span<const std::uint8_t>(resealed.wrapping_nonce)));
        }
        VANTOREL_TRY_VOID(delete_legacy_artifact_file(core_.artifacts_dir(), id));
    }
    forget_legacy_key();
    return legacy_rows->size();
}

StoreResult<void> Artifacts::sweep_stray_files() {
    auto files = lock();
    return sweep_artifact_files(core_.artifacts_dir(), [&](std::string_view id) {
        auto w = core_.writer(files);
        return artifact_format_version(w.db(), id);
    });
}

}  // namespace vantorel::store
