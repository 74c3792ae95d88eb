#include <chrono>

#include "vantorel/store/vault.hpp"

namespace vantorel::store {

namespace {

StoreResult<void> insert_artifact_row(Database& db, const StagedArtifact& staged) {
  auto insert = db.prepare(
      "INSERT INTO artifacts (id, content_type, byte_length, format_version, wrapped_key, wrapping_nonce) "
      "VALUES (?1, ?2, ?3, 1, ?4, ?5)");
  if (!insert) return std::unexpected(insert.error());
  insert->bind_all(staged.id, staged.content_type, clamp_to_int64(staged.byte_length),
                   std::span<const std::uint8_t>(staged.wrapped_key),
                   std::span<const std::uint8_t>(staged.wrapping_nonce));
  return insert->run();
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
  std::string content_type;
  std::int64_t format_version = 0;
  std::optional<std::vector<std::uint8_t>> wrapped_key;
  std::optional<std::vector<std::uint8_t>> wrapping_nonce;
  {
    auto w = writer();
    auto select = w->prepare(
        "SELECT content_type, format_version, wrapped_key, wrapping_nonce FROM artifacts WHERE id = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind_all(artifact_id);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    content_type = select->text(0);
    format_version = select->int64(1);
    wrapped_key = select->optional_blob(2);
    wrapping_nonce = select->optional_blob(3);
    if (auto ok = select->columns_ok(); !ok) return std::unexpected(ok.error());
  }
  StoreResult<common::SecureBuffer> plaintext = std::unexpected(StoreError::crypto());
  if (format_version < 1) {
    auto legacy_key = legacy_key_copy();
    if (!legacy_key) return std::unexpected(StoreError::crypto());
    plaintext = read_legacy_artifact_file(artifacts_dir_, legacy_key->span(), artifact_id, content_type);
  } else if (format_version == 1) {
    const auto as_span = [](const std::optional<std::vector<std::uint8_t>>& blob) {
      return blob ? std::optional<std::span<const std::uint8_t>>(*blob) : std::nullopt;
    };
    plaintext = read_artifact_file(artifacts_dir_, artifact_wrap_key_.span(), artifact_id, content_type,
                                   as_span(wrapped_key), as_span(wrapping_nonce));
  }
  if (!plaintext) return std::unexpected(plaintext.error());
  return protocol::ArtifactPayload{std::string(artifact_id), std::move(content_type), std::move(*plaintext)};
}

StoreResult<void> Vault::delete_artifact_record_and_file(std::string_view artifact_id) {
  {
    auto w = writer();
    auto remove = w->prepare("DELETE FROM artifacts WHERE id = ?1");
    if (!remove) return std::unexpected(remove.error());
    remove->bind_all(artifact_id);
    if (auto removed = remove->run(); !removed) return removed;
  }
  auto files = artifact_lock();
  return delete_artifact_file(artifacts_dir_, artifact_id);
}

void Vault::remove_artifact_files(const std::vector<std::string>& artifact_ids) {
  auto files = artifact_lock();
  for (const std::string& id : artifact_ids) (void)delete_artifact_file(artifacts_dir_, id);
}

StoreResult<std::uint64_t> Vault::migrate_legacy_artifacts() {
  std::vector<std::pair<std::string, std::string>> legacy_rows;
  {
    auto w = writer();
    auto select = w->prepare("SELECT id, content_type FROM artifacts WHERE format_version < 1 ORDER BY id");
    if (!select) return std::unexpected(select.error());
    while (true) {
      auto row = select->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      legacy_rows.emplace_back(select->text(0), select->text(1));
    }
    if (auto ok = select->columns_ok(); !ok) return std::unexpected(ok.error());
  }
  if (legacy_rows.empty()) {
    forget_legacy_key();
    return 0;
  }
  auto legacy_key = legacy_key_copy();
  if (!legacy_key) return std::unexpected(StoreError::crypto());
  for (const auto& [id, content_type] : legacy_rows) {
    auto files = artifact_lock();
    auto resealed =
        reseal_legacy_artifact_file(artifacts_dir_, legacy_key->span(), artifact_wrap_key_.span(), id, content_type);
    if (!resealed) return std::unexpected(resealed.error());
    {
      auto w = writer();
      auto update = w->prepare(
          "UPDATE artifacts SET format_version = 1, wrapped_key = ?2, wrapping_nonce = ?3 WHERE id = ?1");
      if (!update) return std::unexpected(update.error());
      update->bind_all(id, std::span<const std::uint8_t>(resealed->wrapped_key),
                       std::span<const std::uint8_t>(resealed->wrapping_nonce));
      if (auto updated = update->run(); !updated) return std::unexpected(updated.error());
    }
    if (auto removed = delete_legacy_artifact_file(artifacts_dir_, id); !removed) {
      return std::unexpected(removed.error());
    }
  }
  forget_legacy_key();
  return legacy_rows.size();
}

StoreResult<std::optional<std::int64_t>> Vault::artifact_format_version(std::string_view artifact_id) {
  auto w = writer();
  auto select = w->prepare("SELECT format_version FROM artifacts WHERE id = ?1");
  if (!select) return std::unexpected(select.error());
  select->bind_all(artifact_id);
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  const std::int64_t version = select->int64(0);
  if (auto ok = select->columns_ok(); !ok) return std::unexpected(ok.error());
  return std::optional<std::int64_t>{version};
}

StoreResult<std::uint64_t> Vault::run_artifact_maintenance() {
  auto migrated = migrate_legacy_artifacts();
  if (!migrated) return std::unexpected(migrated.error());
  (void)cleanup_unreferenced_gop_artifacts();
  auto files = artifact_lock();
  auto swept = sweep_artifact_files(
      artifacts_dir_, [this](std::string_view id) { return artifact_format_version(id); });
  if (!swept) return std::unexpected(swept.error());
  return *migrated;
}

StoreResult<std::uint64_t> Vault::cleanup_unreferenced_gop_artifacts() {
  std::vector<std::string> unreferenced;
  {
    auto w = writer();
    auto select = w->prepare(
        "SELECT id FROM artifacts WHERE content_type LIKE 'video/x-ivf%' "
        "AND id NOT IN (SELECT artifact_id FROM gop_segments WHERE artifact_id IS NOT NULL)");
    if (!select) return std::unexpected(select.error());
    while (true) {
      auto row = select->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      unreferenced.push_back(select->text(0));
    }
    if (auto ok = select->columns_ok(); !ok) return std::unexpected(ok.error());
  }
  for (const std::string& id : unreferenced) (void)delete_artifact_record_and_file(id);
  return unreferenced.size();
}

StoreResult<std::uint64_t> Vault::rollback_orphan_gops() {
  std::vector<std::string> segment_artifacts;
  std::uint64_t rolled_back = 0;
  {
    auto w = writer();
    auto transaction = Transaction::begin(w.db);
    if (!transaction) return std::unexpected(transaction.error());
    auto select = w->prepare(
        "SELECT id, artifact_id FROM gop_segments WHERE status IN ('writing', 'failed') "
        "OR id IN (SELECT segment_id FROM gop_pack_jobs WHERE state IN ('pending', 'running') "
        "AND segment_id IS NOT NULL)");
    if (!select) return std::unexpected(select.error());
    std::vector<std::pair<std::string, std::optional<std::string>>> segments;
    while (true) {
      auto row = select->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      segments.emplace_back(select->text(0), select->optional_text(1));
    }
    if (auto ok = select->columns_ok(); !ok) return std::unexpected(ok.error());
    for (const auto& [segment_id, artifact_id] : segments) {
      for (const char* sql : {"UPDATE moments SET gop_segment_id = NULL, gop_index = NULL WHERE gop_segment_id = ?1",
                              "DELETE FROM gop_frames WHERE segment_id = ?1",
                              "UPDATE gop_pack_jobs SET segment_id = NULL WHERE segment_id = ?1",
                              "DELETE FROM gop_segments WHERE id = ?1"}) {
        auto stmt = w->prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        stmt->bind_all(segment_id);
        if (auto done = stmt->run(); !done) return std::unexpected(done.error());
      }
      if (artifact_id) {
        auto remove = w->prepare("DELETE FROM artifacts WHERE id = ?1");
        if (!remove) return std::unexpected(remove.error());
        remove->bind_all(*artifact_id);
        if (auto done = remove->run(); !done) return std::unexpected(done.error());
        segment_artifacts.push_back(*artifact_id);
      }
    }
    auto fail_jobs = w->prepare(
        "UPDATE gop_pack_jobs SET state = 'failed', error = COALESCE(error, 'orphaned by process restart'), "
        "updated_at_ms = ?1 WHERE state IN ('pending', 'running')");
    if (!fail_jobs) return std::unexpected(fail_jobs.error());
    fail_jobs->bind_all(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    if (auto done = fail_jobs->run(); !done) return std::unexpected(done.error());
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    rolled_back = segments.size();
  }
  remove_artifact_files(segment_artifacts);
  return rolled_back;
}

}  // namespace vantorel::store
