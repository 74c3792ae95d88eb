// The daemon supervisor's decisions that need no process: where the socket and the folders are,
// which executable runs each program, the daemon's environment and the build rule. Values in,
// values out, so each rule is tested as a table.
// Threading: pure functions (resolveExecutable reads the file system); any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "vantorel/common/described_error.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/status_records.hpp"

namespace vantorel::app {

// The variables as the daemon supervisor reads and passes them on.
using Environment = common::Environment::Variables;

struct SupervisorPaths {
    std::string socketPath;
    std::filesystem::path defaultDataDirectory;
    std::filesystem::path defaultModelDirectory;
};

// Installed: the locations' data folder, ${XDG_DATA_HOME:-~/.local/share}/Vantorel (or the
// temporary directory + "Vantorel" without a home), its "vantorel.sock" unless VANTOREL_SOCKET is
// set, and its "Models". Development: the checkout's development socket (the installed one without
// a cache folder) unless VANTOREL_SOCKET is set, and ".vantorel/v0-data" and ".vantorel/models" in
// the checkout. VANTOREL_DATA_DIR never moves the socket.
[[nodiscard]] SupervisorPaths supervisorPaths(const Environment& environment, const common::Locations& locations,
                                              const std::optional<std::filesystem::path>& repositoryRoot,
                                              const std::filesystem::path& temporaryDirectory);

enum class SupervisorErrorKind {
    missingExecutable,
    unsafeExecutable,
    daemonExited,
    daemonTimeout,
    daemonUnresponsive,
    socketInTheWay,
    keyringLocked,
    system,
    cancelled
};

// The kind is what callers act on (a locked keyring, a daemon that would not start); the text is
// what they show, as it was said where the start failed.
class SupervisorError : public common::DescribedError<SupervisorErrorKind> {
public:
    using DescribedError::DescribedError;

    [[nodiscard]] static SupervisorError missingExecutable(const std::string& name);
    // An executable named by a variable that is not absolute, not a regular executable file of
    // this user, or writable by others.
    [[nodiscard]] static SupervisorError unsafeExecutable(const std::string& variable, const std::string& path);
    [[nodiscard]] static SupervisorError daemonExited(int status, const std::string& output);
    [[nodiscard]] static SupervisorError daemonTimeout(const std::string& output);
    [[nodiscard]] static SupervisorError daemonUnresponsive(const std::string& socketPath, const std::string& error);
    [[nodiscard]] static SupervisorError socketInTheWay(const std::string& socketPath, const std::string& why);
    // The daemon is not started while the keyring that holds the vault key is locked.
    enum class Prompt { open, dismissed };
    [[nodiscard]] static SupervisorError keyringLocked(Prompt prompt);
    [[nodiscard]] static SupervisorError system(const std::string& what, int error);
    [[nodiscard]] static SupervisorError cancelled();
};

// headline alone, or headline + two line feeds + detail
[[nodiscard]] std::string formattedError(const std::string& headline, const std::string& detail);

struct HelperProgram {
    const char* environmentKey;
    const char* name;
};
inline constexpr HelperProgram kDaemonProgram{"VANTOREL_DAEMON", "vantoreld"};
inline constexpr HelperProgram kCaptureHelper{"VANTOREL_CAPTURE_SHIM", "VantorelCaptureShim"};
inline constexpr HelperProgram kOcrWorker{"VANTOREL_NATIVE_MODEL_WORKER", "vantorel-native-model-worker"};
inline constexpr HelperProgram kSpeechWorker{"VANTOREL_MODEL_WORKER", "vantorel-model-worker"};
inline constexpr HelperProgram kMlxWorker{"VANTOREL_MLX_WORKER", "vantorel-mlx-vlm-worker"};

// Whether a file may be run: absolute, a regular file, executable, owned by this user, and
// writable by nobody else.
[[nodiscard]] bool isTrustedExecutable(const std::filesystem::path& path);

// First hit: the variable (only a trusted executable; anything else is an error, never skipped),
// the bundle folder's file, the checkout's build/bin file in a development build. Nothing is
// looked up in the current directory.
[[nodiscard]] std::expected<std::filesystem::path, SupervisorError> resolveExecutable(
    const HelperProgram& program, const Environment& environment, const std::filesystem::path& bundleFolder,
    const std::optional<std::filesystem::path>& repositoryRoot);

struct DaemonLaunch {
    std::filesystem::path executable;
    Environment environment;
    // The speech and embedding worker is not part of this build; the daemon is started without it.
    bool speechWorkerMissing = false;
};

// The daemon's environment: the inherited one with the ten entries set in order.
[[nodiscard]] std::expected<DaemonLaunch, SupervisorError> daemonLaunch(
    const Environment& inherited, const SupervisorPaths& paths, const std::filesystem::path& bundleFolder,
    const std::optional<std::filesystem::path>& repositoryRoot, const std::optional<std::string>& hostBuild);

// A development build keeps any daemon; otherwise both builds must be known and equal.
[[nodiscard]] bool hostBuildMatches(const recall_client::DaemonStatus& status, bool developmentBuild,
                                    const std::optional<std::string>& hostBuild);

// What the daemon this application starts can run: vantorel-model-worker is there when it
// resolves as the daemon's other helpers do.
[[nodiscard]] recall_client::BuildRuntimes buildRuntimes(const Environment& environment,
                                                         const std::filesystem::path& bundleFolder,
                                                         const std::optional<std::filesystem::path>& repositoryRoot);

}  // namespace vantorel::app
