// The daemon's own places under its data directory, beside the vault's files.
// Threading: plain values.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantorel::daemon {

inline constexpr std::string_view kCaptureStagingDirName = "capture-staging";

// Where the capture helper stages its stills and audio for the daemon to read, and where the
// speech jobs' decrypted audio copies are made.
[[nodiscard]] inline std::filesystem::path capture_staging_dir(const std::filesystem::path& data_dir) {
    return data_dir / kCaptureStagingDirName;
}

}  // namespace vantorel::daemon
