#include "vantorel/store/artifacts/artifact_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/artifacts/artifact_envelope.hpp"

namespace vantorel::store {
namespace {

namespace fs = std::filesystem;
using common::SecureBuffer;

constexpr std::int64_t kFormat0 = 0;
constexpr std::int64_t kFormat1 = 1;

StoreError io_error(int error_number) {
    return StoreError::io(std::error_code(error_number, std::generic_category()));
}

StoreResult<fs::path> file_path(const fs::path& artifacts_dir, std::string_view artifact_id,
                                std::string_view extension) {
    if (!is_valid_artifact_id(artifact_id))
        return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    std::string name(artifact_id);
    name.append(extension);
    return artifacts_dir / name;
}

// The file's bytes, read straight into a buffer of the size it has. They are sealed, but a
// buffer of this kind reuses the large blocks the daemon keeps. Artifact files are replaced by a
// rename, never written in place, so the open file keeps the size it had.
StoreResult<SecureBuffer> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error_number = errno;
        ::close(fd);
        return std::unexpected(io_error(error_number));
    }
    auto bytes = SecureBuffer::for_overwrite(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    std::size_t held = 0;
    while (held < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error_number = errno;
            ::close(fd);
            return std::unexpected(io_error(error_number));
        }
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (held < bytes.size()) bytes.resize(held);
    return bytes;
}

StoreResult<void> delete_file(const StoreResult<fs::path>& path) {
    if (!path) return {};
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(errno));
    return {};
}

// A name of the private atomic write: ".<file name>.<uuid>.tmp", with any letter case for "tmp".
bool is_temporary_file_name(std::string_view name) {
    const std::size_t last_dot = name.rfind('.');
    if (name.front() != '.' || last_dot == 0 || last_dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(last_dot + 1);
    return common::equals_ignoring_ascii_case(extension, "tmp");
}

// The format a file of this name holds, nullopt for a name that is no artifact file.
std::optional<std::int64_t> artifact_file_format(std::string_view name) {
    if (name.ends_with(kArtifactFileExtension)) return kFormat1;
    if (name.ends_with(kLegacyArtifactFileExtension)) return kFormat0;
    return std::nullopt;
}

StoreResult<bool> keep_artifact_file(std::string_view name, std::int64_t format,
                                     const ArtifactFormatLookup& format_of) {
    const std::string_view artifact_id = name.substr(0, name.size() - kArtifactFileExtension.size());
    const auto row_format = format_of(artifact_id);
    if (!row_format) return std::unexpected(row_format.error());
    return *row_format == format;
}

StoreResult<void> sweep_entry(const fs::directory_entry& entry, const ArtifactFormatLookup& format_of) {
    std::error_code error;
    if (entry.symlink_status(error).type() != fs::file_type::regular) return {};
    const std::string name = entry.path().filename().string();
    if (name.empty() || !common::is_valid_utf8(std::string_view(name))) return {};

    bool remove = is_temporary_file_name(name);
    if (!remove) {
        const auto format = artifact_file_format(name);
        if (!format) return {};
        const auto keep = keep_artifact_file(name, *format, format_of);
        if (!keep) return std::unexpected(keep.error());
        remove = !*keep;
    }
    if (remove && ::unlink(entry.path().c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(errno));
    return {};
}

}  // namespace

bool is_valid_artifact_id(std::string_view artifact_id) noexcept {
    return common::is_canonical_uuid(artifact_id);
}

StoreResult<fs::path> artifact_path(const fs::path& artifacts_dir, std::string_view artifact_id) {
    return file_path(artifacts_dir, artifact_id, kArtifactFileExtension);
}

StoreResult<fs::path> legacy_artifact_path(const fs::path& artifacts_dir, std::string_view artifact_id) {
    return file_path(artifacts_dir, artifact_id, kLegacyArtifactFileExtension);
}

StoreResult<void> atomic_write_private(const fs::path& target, std::span<const std::uint8_t> bytes) {
    const auto invalid = [](std::string text) {
        return std::unexpected(StoreError::io(std::make_error_code(std::errc::invalid_argument), std::move(text)));
    };
    if (target.parent_path().empty()) return invalid("artifact path has no parent directory");
    const std::string name = target.filename().string();
    if (name.empty() || !common::is_valid_utf8(std::string_view(name))) {
        return invalid("artifact path has no valid file name");
    }
    if (auto written = common::write_file_atomically(target, bytes, 0600); !written) {
        return std::unexpected(StoreError::io(written.error().code));
    }
    return {};
}

StoreResult<StagedArtifact> stage_artifact_file(const fs::path& artifacts_dir, std::span<const std::uint8_t> wrap_key,
                                                std::string_view content_type,
                                                std::span<const std::uint8_t> plaintext) {
    std::string artifact_id = common::new_uuid_v7();
    auto sealed = encrypt_artifact(wrap_key, artifact_id, content_type, plaintext);
    if (!sealed) return std::unexpected(sealed.error());
    const auto path = artifact_path(artifacts_dir, artifact_id);
    if (!path) return std::unexpected(path.error());
    if (auto written = atomic_write_private(*path, sealed->bytes); !written) return std::unexpected(written.error());
    return StagedArtifact{
        .id = std::move(artifact_id),
        .content_type = std::string(content_type),
        .wrapped_key = std::move(sealed->wrapped_key),
        .wrapping_nonce = {sealed->wrapping_nonce.begin(), sealed->wrapping_nonce.end()},
        .byte_length = plaintext.size(),
    };
}

void discard_staged_artifact(const fs::path& artifacts_dir, std::string_view artifact_id) noexcept {
    (void)delete_file(artifact_path(artifacts_dir, artifact_id));
}

StoreResult<OpenedArtifact> open_artifact_file(const fs::path& artifacts_dir, std::span<const std::uint8_t> wrap_key,
                                               std::string_view artifact_id, std::string_view content_type,
                                               std::optional<std::span<const std::uint8_t>> wrapped_key,
                                               std::optional<std::span<const std::uint8_t>> wrapping_nonce) {
    const auto path = artifact_path(artifacts_dir, artifact_id);
    if (!path) return std::unexpected(path.error());
    if (!wrapped_key || !wrapping_nonce) return std::unexpected(StoreError::crypto());
    auto file = read_whole_file(*path);
    if (!file) return std::unexpected(file.error());
    return open_artifact(wrap_key, artifact_id, content_type, std::move(*file), *wrapped_key, *wrapping_nonce);
}

StoreResult<SecureBuffer> read_artifact_file(const fs::path& artifacts_dir, std::span<const std::uint8_t> wrap_key,
                                             std::string_view artifact_id, std::string_view content_type,
                                             std::optional<std::span<const std::uint8_t>> wrapped_key,
                                             std::optional<std::span<const std::uint8_t>> wrapping_nonce) {
    const auto opened =
        open_artifact_file(artifacts_dir, wrap_key, artifact_id, content_type, wrapped_key, wrapping_nonce);
    if (!opened) return std::unexpected(opened.error());
    return opened->plaintext();
}

StoreResult<SecureBuffer> read_legacy_artifact_file(const fs::path& artifacts_dir,
                                                    std::span<const std::uint8_t> legacy_key,
                                                    std::string_view artifact_id, std::string_view content_type) {
    const auto path = legacy_artifact_path(artifacts_dir, artifact_id);
    if (!path) return std::unexpected(path.error());
    const auto file = read_whole_file(*path);
    if (!file) return std::unexpected(file.error());
    return decrypt_legacy_artifact(legacy_key, artifact_id, content_type, file->span());
}

StoreResult<void> delete_artifact_file(const fs::path& artifacts_dir, std::string_view artifact_id) {
    return delete_file(artifact_path(artifacts_dir, artifact_id));
}

StoreResult<void> delete_legacy_artifact_file(const fs::path& artifacts_dir, std::string_view artifact_id) {
    return delete_file(legacy_artifact_path(artifacts_dir, artifact_id));
}

StoreResult<ResealedArtifact> reseal_legacy_artifact_file(const fs::path& artifacts_dir,
                                                          std::span<const std::uint8_t> legacy_key,
                                                          std::span<const std::uint8_t> wrap_key,
                                                          std::string_view artifact_id, std::string_view content_type) {
    const auto plaintext = read_legacy_artifact_file(artifacts_dir, legacy_key, artifact_id, content_type);
    if (!plaintext) return std::unexpected(plaintext.error());
    auto sealed = encrypt_artifact(wrap_key, artifact_id, content_type, plaintext->span());
    if (!sealed) return std::unexpected(sealed.error());
    const auto path = artifact_path(artifacts_dir, artifact_id);
    if (auto written = atomic_write_private(*path, sealed->bytes); !written) return std::unexpected(written.error());
    return ResealedArtifact{
        .wrapped_key = std::move(sealed->wrapped_key),
        .wrapping_nonce = {sealed->wrapping_nonce.begin(), sealed->wrapping_nonce.end()},
    };
}

StoreResult<void> sweep_artifact_files(const fs::path& artifacts_dir, const ArtifactFormatLookup& format_of) {
    std::error_code error;
    fs::directory_iterator entries(artifacts_dir, error);
    if (error) return std::unexpected(StoreError::io(error));
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return std::unexpected(StoreError::io(error));
        if (auto swept = sweep_entry(*entries, format_of); !swept) return swept;
    }
    if (error) return std::unexpected(StoreError::io(error));
    return {};
}

}  // namespace vantorel::store
