// The vault: the daemon's encrypted store. One SQLCipher database (one writing connection plus a
// pool of three read-only ones) and a directory of encrypted artifact files, both in the data
// directory, opened under keys derived from the vault key.
//
// Threading: one Vault is opened at start-up and shared (std::shared_ptr) by every task; all
// operations are blocking and safe to call from any thread. Lock order: the artifact lock before
// the write lock, the legacy key's lock innermost; the slot-card cache's lock is never held
// together with the write lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/protocol/chat_records.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/artifact_files.hpp"
#include "vantorel/store/database.hpp"
#include "vantorel/store/read_pool.hpp"
#include "vantorel/store/store_error.hpp"
#include "vantorel/store/vault_keys.hpp"

namespace vantorel::store {

inline constexpr std::string_view kDatabaseFileName = "vantorel.sqlite3";
inline constexpr std::string_view kArtifactsDirName = "artifacts";
inline constexpr std::uint64_t kDefaultStorageLimitBytes = 100'000'000'000;
inline constexpr std::uint64_t kConversationStorageLimitBytes = 268'435'456;

// ${XDG_DATA_HOME:-$HOME/.local/share}/Vantorel. Fails when no home directory can be found:
// the vault never falls back to a shared temporary directory.
StoreResult<std::filesystem::path> default_data_dir();

struct VaultConfig {
    std::filesystem::path data_dir;
    std::uint64_t storage_limit_bytes = kDefaultStorageLimitBytes;

    // The default data directory and storage limit.
    static StoreResult<VaultConfig> with_defaults();
};

// A slot's fact card; defined by the summaries code that builds and caches it.
struct SlotCard;

// A segment of audio claimed for speech recognition; `attempt` counts this claim.
struct ClaimedAudioTranscription {
    protocol::AudioSegment segment;
    std::uint32_t attempt = 0;
};

struct TranscriptLine {
    std::int64_t started_at_ms = 0;
    std::string track;  // "system", "microphone", or "unknown" when the segment is gone
    std::string text;
};

struct OcrTextAndLayout {
    std::string text;
    std::optional<std::string> layout_json;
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

    ReadPool& read_pool() { return *read_pool_; }
    const std::optional<std::int64_t>& summary_slot_cutover_ms() const { return summary_slot_cutover_ms_; }
    const std::filesystem::path& artifacts_dir() const { return artifacts_dir_; }

    // Slot-card cache (filled by the summaries code).
    void flush_card_cache();

    // Artifacts.
    StoreResult<std::string> put_artifact(std::string_view content_type, std::span<const std::uint8_t> plaintext);
    // The caller holds artifact_lock(); writes the file, no row.
    StoreResult<StagedArtifact> stage_artifact_unlocked(std::string_view content_type,
                                                        std::span<const std::uint8_t> plaintext);
    StoreResult<protocol::ArtifactPayload> read_artifact(std::string_view artifact_id);
    StoreResult<void> delete_artifact_record_and_file(std::string_view artifact_id);
    StoreResult<std::uint64_t> migrate_legacy_artifacts();
    // Legacy migration, unreferenced GOP artifacts, then the sweep of stray and temporary files.
    StoreResult<std::uint64_t> run_artifact_maintenance();
    StoreResult<std::uint64_t> rollback_orphan_gops();
    StoreResult<std::uint64_t> cleanup_unreferenced_gop_artifacts();
    std::unique_lock<std::mutex> artifact_lock() { return std::unique_lock<std::mutex>(artifact_mutex_); }

    // Sessions.
    StoreResult<protocol::Session> create_session_sync(std::int64_t started_at_ms);
    StoreResult<void> end_session_sync(std::string_view session_id, std::int64_t ended_at_ms);
    StoreResult<std::uint64_t> close_orphaned_sessions_sync(std::int64_t now_ms);
    StoreResult<std::vector<protocol::Session>> sessions_sync();

    // Moments.
    StoreResult<protocol::Moment> insert_moment(std::string_view session_id, std::int64_t captured_at_ms,
                                                std::string_view content_type, std::span<const std::uint8_t> still);
    StoreResult<std::vector<protocol::Moment>> moments_sync(std::string_view session_id);
    StoreResult<std::optional<protocol::Moment>> moment_by_id(std::string_view moment_id);
    StoreResult<std::optional<std::string>> moment_nearest(std::int64_t at_ms);
    StoreResult<std::optional<std::int64_t>> latest_moment_before(std::int64_t before_ms);
    StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> moment_time_bounds();
    StoreResult<std::vector<std::pair<std::string, std::int64_t>>> moment_ids_in_range(std::int64_t from_ms,
                                                                                       std::int64_t to_ms,
                                                                                       std::uint64_t limit);
    StoreResult<std::optional<OcrTextAndLayout>> ocr_evidence_for_moment(std::string_view moment_id);
    StoreResult<std::string> session_text(std::string_view session_id);
    StoreResult<std::optional<std::string>> thumbnail_artifact_id(std::string_view moment_id);
    // Returns the moment's thumbnail id: the new one, or the one a concurrent caller set first
    // (this call's artifact is then removed again).
    StoreResult<std::string> set_thumbnail(std::string_view moment_id, std::span<const std::uint8_t> jpeg);
    StoreResult<void> delete_moment_and_artifacts(std::string_view moment_id);

    // Audio transcription queue.
    StoreResult<protocol::AudioSegment> insert_audio_segment(std::string_view session_id, protocol::AudioTrack track,
                                                             std::int64_t started_at_ms, std::int64_t ended_at_ms,
                                                             std::string_view content_type,
                                                             std::span<const std::uint8_t> audio);
    StoreResult<std::optional<ClaimedAudioTranscription>> claim_audio_transcription(std::int64_t now_ms);
    StoreResult<std::optional<std::string>> complete_audio_transcription(const protocol::AudioSegment& segment,
                                                                         std::string_view transcript,
                                                                         std::string_view model_version,
                                                                         std::int64_t now_ms);
    StoreResult<void> fail_audio_transcription(std::string_view segment_id, std::string_view error,
                                               std::int64_t next_attempt_ms, std::int64_t now_ms);
    StoreResult<std::uint64_t> retry_failed_audio_transcriptions(std::int64_t next_attempt_ms);
    StoreResult<std::vector<TranscriptLine>> transcripts_in_range(std::int64_t from_ms, std::int64_t to_ms,
                                                                  std::uint64_t limit);

    // Conversations.
    StoreResult<std::string> create_conversation(std::string_view title, std::int64_t now_ms);
    StoreResult<std::string> append_message(std::string_view conversation_id, std::string_view role,
                                            std::string_view content, const std::optional<std::string>& tool_log,
                                            std::int64_t now_ms);
    StoreResult<void> update_message(std::string_view id, std::string_view content,
                                     const std::optional<std::string>& tool_log,
                                     const std::optional<std::string>& reasoning,
                                     const std::optional<std::string>& status,
                                     const std::optional<std::string>& usage_json);
    StoreResult<std::optional<protocol::Conversation>> conversation(std::string_view id);
    StoreResult<std::vector<protocol::Conversation>> conversations(std::uint64_t limit);
    StoreResult<std::vector<protocol::ConversationMessage>> conversation_messages(std::string_view conversation_id);
    StoreResult<void> delete_conversation(std::string_view id);
    StoreResult<std::uint64_t> settle_orphaned_streams();
    StoreResult<std::uint64_t> conversation_bytes();
    // Evicts under kConversationStorageLimitBytes; returns the evicted ids in deletion order.
    StoreResult<std::vector<std::string>> enforce_conversation_retention();
    // Deletes least recently updated conversations while the storage exceeds `limit_bytes`;
    // the last conversation is always kept.
    StoreResult<std::vector<std::string>> evict_conversations_until(std::uint64_t limit_bytes);

    // Retention and history clearing.
    std::uint64_t storage_limit_bytes() const { return storage_limit_bytes_.load(); }
    StoreResult<void> set_storage_limit_bytes(std::uint64_t limit);
    StoreResult<void> enforce_retention();
    StoreResult<std::uint64_t> delete_history(std::int64_t from_ms, std::int64_t to_ms);

private:
    struct WriterGuard {
        std::unique_lock<std::mutex> lock;
        Database& db;
        Database* operator->() { return &db; }
    };

    Vault() = default;
    WriterGuard writer() { return WriterGuard{std::unique_lock<std::mutex>(writer_mutex_), writer_}; }
    // The legacy key while it is still held, copied out under its lock.
    std::optional<common::SecureBuffer> legacy_key_copy();
    void forget_legacy_key();
    StoreResult<std::optional<std::int64_t>> artifact_format_version(std::string_view artifact_id);
    void remove_artifact_files(const std::vector<std::string>& artifact_ids);
    // One retention pass; true when it deleted anything.
    StoreResult<bool> retention_pass();

    std::mutex writer_mutex_;
    Database writer_;  // guarded by writer_mutex_
    std::unique_ptr<ReadPool> read_pool_;
    std::filesystem::path artifacts_dir_;
    common::SecureBuffer artifact_wrap_key_;
    std::mutex legacy_key_mutex_;
    std::optional<common::SecureBuffer> legacy_key_;  // guarded by legacy_key_mutex_
    std::mutex artifact_mutex_;                       // guards no data: serialises artifact file work
    std::mutex card_cache_mutex_;
    std::map<std::int64_t, std::shared_ptr<const SlotCard>> card_cache_;  // guarded by card_cache_mutex_
    std::atomic<std::uint64_t> storage_limit_bytes_{kDefaultStorageLimitBytes};
    std::optional<std::int64_t> summary_slot_cutover_ms_;
};

}  // namespace vantorel::store
