// Files the helper hands to the daemon: named "<prefix>-<UUID>.<extension>" inside the output
// directory, written whole under a temporary name and renamed into place, restricted to the
// owner (0600) before any event names them. Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/shim_core/event.hpp"
#include "vantorel/shim_core/shim_error.hpp"

namespace vantorel::shim {

// A new random (version 4) UUID in canonical upper-case form, 8-4-4-4-12 hexadecimal digits.
std::string new_uppercase_uuid();

// `directory` / "<prefix>-<new UUID>.<extension>"; the name carries no time.
std::filesystem::path new_artifact_path(const std::filesystem::path& directory, std::string_view prefix,
                                        std::string_view extension);

// Writes `bytes` to `path` in one atomic step (temporary file created exclusively and without
// following links, then renamed), then hardens it.
std::expected<void, ShimError> write_artifact_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);

// Sets the permissions of the file at `path` to 0600 and changes nothing else. A symbolic link
// is refused rather than followed.
std::expected<void, ShimError> harden_private_file(const std::filesystem::path& path);

// Creates the output directory (parents included) and sets it to 0700, also when it existed.
std::expected<void, ShimError> prepare_output_directory(const std::filesystem::path& path);

// The file's size, or 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

// The event that hands the finished file to the daemon, with the file's size as it is now.
Event artifact_event(ArtifactKind kind, const std::filesystem::path& path, std::int64_t started_at_ms,
                     std::int64_t ended_at_ms);

// Removes the file when it exists; failures are ignored, as every clean-up of the helper does.
void remove_quietly(const std::filesystem::path& path);

}  // namespace vantorel::shim
