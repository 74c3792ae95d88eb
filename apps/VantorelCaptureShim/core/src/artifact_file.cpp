#include "vantorel/shim_core/artifact_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"

namespace vantorel::shim {

std::string new_uppercase_uuid() {
    static const bool sodium_ready = sodium_init() >= 0;
    (void)sodium_ready;
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

std::filesystem::path new_artifact_path(const std::filesystem::path& directory, std::string_view prefix,
                                        std::string_view extension) {
    return directory / fmt::format("{}-{}.{}", prefix, new_uppercase_uuid(), extension);
}

std::expected<void, ShimError> write_artifact_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
    if (auto written = common::write_file_atomically(path, bytes, 0600); !written) {
        return std::unexpected(ShimError::platform(written.error().text()));
    }
    return harden_private_file(path);
}

std::expected<void, ShimError> harden_private_file(const std::filesystem::path& path) {
    if (::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(ShimError::platform(
            fmt::format("could not restrict the permissions of {}: {}", path.string(), std::strerror(errno))));
    }
    return {};
}

std::expected<void, ShimError> prepare_output_directory(const std::filesystem::path& path) {
    if (auto ensured = common::ensure_private_directory(path); !ensured) {
        return std::unexpected(ShimError::platform(ensured.error().text()));
    }
    // An existing directory keeps stricter bits than 0700 through the check above; the helper
    // needs to create and read files in it, so it is set to exactly 0700.
    if (::chmod(path.c_str(), 0700) != 0) {
        return std::unexpected(ShimError::platform(
            fmt::format("could not set the permissions of {}: {}", path.string(), std::strerror(errno))));
    }
    return {};
}

std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

Event artifact_event(ArtifactKind kind, const std::filesystem::path& path, std::int64_t started_at_ms,
                     std::int64_t ended_at_ms) {
    Event event;
    event.event = "artifact";
    event.kind = kind;
    event.path = path.string();
    event.content_type = std::string(content_type_of(kind));
    event.started_at_ms = started_at_ms;
    event.ended_at_ms = ended_at_ms;
    event.byte_count = file_size_or_zero(path);
    return event;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace vantorel::shim
