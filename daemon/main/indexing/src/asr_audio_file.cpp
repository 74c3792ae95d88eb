#include "vantorel/daemon/indexing/asr_audio_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/uuid.hpp"

namespace vantorel::daemon {
namespace {

std::unexpected<IndexingError> materialize_failure(const std::error_code& error) {
    return common::failure(IndexingErrorKind::Io,
                           fmt::format("could not materialize encrypted audio: {}", error.message()));
}

// Segment ids are the vault's own UUIDs; anything else must not reach a file name.
bool is_plain_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

}  // namespace

void AsrAudioFile::remove() noexcept {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

std::string asr_audio_file_name(std::string_view segment_id) {
    return fmt::format("{}{}-{}.m4a", kAsrAudioFilePrefix, segment_id, common::new_uuid_v7());
}

IndexingResult<AsrAudioFile> materialize_audio_for_asr(store::Vault& vault, const std::filesystem::path& staging_dir,
                                                       std::string_view audio_artifact_id,
                                                       std::string_view segment_id) {
    auto audio = vault.artifacts().read(audio_artifact_id);
    if (!audio) return common::failure(IndexingErrorKind::Store, audio.error().text());
    if (auto ready = common::ensure_private_directory(staging_dir); !ready) {
        return common::failure(IndexingErrorKind::Io, ready.error().code.message());
    }
    if (!is_plain_id(segment_id)) return materialize_failure(std::make_error_code(std::errc::invalid_argument));
    const auto path = staging_dir / asr_audio_file_name(segment_id);
    if (auto written = common::write_new_file(path, audio->bytes.span(), 0600); !written) {
        return materialize_failure(written.error().code);
    }
    return AsrAudioFile(path);
}

}  // namespace vantorel::daemon
