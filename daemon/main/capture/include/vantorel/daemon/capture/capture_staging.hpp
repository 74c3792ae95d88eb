// The capture staging directory, where the capture helper leaves files for the daemon to take
// into the vault. Whatever is left there at start-up or shutdown belongs to no session.
// Threading: blocking file-system work; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "vantorel/daemon/capture/capture_error.hpp"

namespace vantorel::daemon {

// Creates the directory (and missing parents) with mode 0700, then removes every regular file
// and symbolic link directly inside it, leaving subdirectories; stops at the first failure.
// Returns how many entries it removed.
[[nodiscard]] CaptureResult<std::uint64_t> clear_stale_capture_files(const std::filesystem::path& dir);

}  // namespace vantorel::daemon
