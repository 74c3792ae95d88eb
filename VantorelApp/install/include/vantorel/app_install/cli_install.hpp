// The command-line client `vantorel` in ~/.local/bin: an independent copy (mode 0755) of the one
// next to the application, installed on request and refreshed at launch when the user installed
// it before and the two differ. The copy is written to a private temporary file beside the
// target and renamed over it, so an interrupted install never leaves a partial client. Each
// install also records where this application's daemon listens (cli_locations.hpp), so the copy
// reaches the same daemon, from a development build too.
// Threading: blocking file work; the launch runs it off the GUI thread.
#pragma once

#include <QtCore/QThreadPool>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/common/environment.hpp"

namespace vantorel::app {

class DaemonSupervisor;

struct CliInstallError {
    std::string description;
};

namespace VantorelCliInstall {
// Each reads the user's folders and search path from `environment`, the Environment main read.
// What this application's daemon uses, which each install records: the supervisor's socket, the
// data directory it hands the daemon, and the application log's folder.
[[nodiscard]] cli::CliLocations daemonLocations(const common::Environment& environment,
                                                const DaemonSupervisor& supervisor);
[[nodiscard]] std::filesystem::path installDirectory(const common::Environment& environment);
[[nodiscard]] std::filesystem::path installedPath(const common::Environment& environment);
// The bundle's `vantorel`, else the checkout's build/bin/vantorel in a development build; only
// a trusted executable (never one from the current directory).
[[nodiscard]] std::optional<std::filesystem::path> sourceBinary();
// Installs the copy and records where `daemon` listens for it.
[[nodiscard]] std::expected<std::filesystem::path, CliInstallError> install(const common::Environment& environment,
                                                                            const cli::CliLocations& daemon);
[[nodiscard]] bool isOnPath(const common::Environment& environment);
// Whether ~/.local/bin/vantorel is an executable file.
[[nodiscard]] bool isInstalled(const common::Environment& environment);
[[nodiscard]] std::string statusSummary(const common::Environment& environment);
// Runs the installed client's `status` (bounded by a deadline); the error is the client's own
// text. Blocking.
[[nodiscard]] std::expected<void, std::string> answersStatus(const common::Environment& environment);
// Starts the launch-time refresh on `calls`, the client-call pool.
void refreshIfStale(common::Environment environment, cli::CliLocations daemon, QThreadPool& calls);
// The refresh itself, blocking.
void refreshIfStaleNow(const common::Environment& environment, const cli::CliLocations& daemon);
}  // namespace VantorelCliInstall

}  // namespace vantorel::app
