// The decrypted copy of one audio segment that a speech-recognition job reads: a new file in
// the capture staging directory, readable by its owner alone, that lives only while the job
// runs. Whoever holds it removes it, on every path: explicitly once the job is over, else when
// it is dropped. Whatever a crash leaves goes with the staging directory at the next start.
// Threading: materialize_audio_for_asr and remove() block (vault and file work); a file is
// owned by one task at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/daemon/indexing/indexing_error.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

class AsrAudioFile {
public:
    explicit AsrAudioFile(std::filesystem::path path) noexcept : path_(std::move(path)) {}
    AsrAudioFile(AsrAudioFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    AsrAudioFile& operator=(AsrAudioFile&&) = delete;
    AsrAudioFile(const AsrAudioFile&) = delete;
    AsrAudioFile& operator=(const AsrAudioFile&) = delete;
    ~AsrAudioFile() { remove(); }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // Deletes the file now; a file already gone is fine, and later calls do nothing.
    void remove() noexcept;

private:
    std::filesystem::path path_;  // empty once removed or moved from
};

// How the daemon's own audio copies in staging begin, so that clearing what a helper left spares them.
inline constexpr std::string_view kAsrAudioFilePrefix = "asr-retry-";

// "asr-retry-{segment id}-{fresh UUIDv7}.m4a": two sweeps never share a name.
[[nodiscard]] std::string asr_audio_file_name(std::string_view segment_id);

// Decrypts the segment's audio artifact into a new file (mode 0600) in `staging_dir`, which is
// created private when missing. The failure texts: the store's, the system error's own for
// the directory, "could not materialize encrypted audio: {system error}" for the file.
[[nodiscard]] IndexingResult<AsrAudioFile> materialize_audio_for_asr(store::Vault& vault,
                                                                     const std::filesystem::path& staging_dir,
                                                                     std::string_view audio_artifact_id,
                                                                     std::string_view segment_id);

}  // namespace vantorel::daemon
