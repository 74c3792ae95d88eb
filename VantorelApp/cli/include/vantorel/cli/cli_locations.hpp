// Where the command-line client finds the daemon: the socket, and (for its help) the data and
// log folders. The application writes what it uses into a record when it installs the client,
// so a copy in ~/.local/bin reaches the daemon of the application that installed it, a
// development build's included. VANTOREL_SOCKET comes first; without a record the client takes
// the folders of an installed application.
// Threading: reads files; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"

namespace vantorel::cli {

struct CliLocations {
    std::string socketPath;
    std::filesystem::path dataDirectory;
    std::filesystem::path logDirectory;
};

struct ResolvedLocations {
    CliLocations locations;
    // Why the socket is that one, for the help text.
    std::string socketSource;
};

// ${XDG_CONFIG_HOME:-~/.config}/Vantorel/cli.json; nothing without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> locationsRecordPath(const common::Locations& locations);

// The record as JSON text: {"socket": ..., "data_directory": ..., "log_directory": ...}. A path
// that is not valid UTF-8 has no JSON form: the error names its member.
[[nodiscard]] std::expected<std::string, std::string> encodeLocations(const CliLocations& locations);
// Only a record of absolute paths in that shape; the error says what is wrong with it.
[[nodiscard]] std::expected<CliLocations, std::string> decodeLocations(std::string_view text);

// An encoded record, written with mode 0600, atomically; the error is the file system's description.
[[nodiscard]] std::expected<void, std::string> writeLocationsRecord(std::string_view record,
                                                                    const common::Locations& locations);

// ${XDG_DATA_HOME:-~/.local/share}/Vantorel with its vantorel.sock, and
// ${XDG_STATE_HOME:-~/.local/state}/Vantorel; empty paths without a home folder.
[[nodiscard]] CliLocations installedDefaults(const common::Locations& locations);

// VANTOREL_SOCKET over the record over installedDefaults(). A record that cannot be read is
// passed over (the error is kept in socketSource).
[[nodiscard]] ResolvedLocations resolveLocations(const common::Environment& environment);

}  // namespace vantorel::cli
