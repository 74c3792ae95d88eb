// The one owner of the daemon process. It fixes the socket path every client of the application
// uses, starts vantoreld when no daemon of the right build answers (startIfNeeded, single-flight:
// callers that come while a start runs join it), and stops it for good when the application
// quits (shutdown). It only ever removes a stale socket of this user that refuses connections,
// treats a daemon that accepts but does not answer as alive (never starting a second one on the
// same vault), gives up on a launched daemon that accepts but lets one status request outlast the
// whole readiness window, waits for an old child before starting a new one, and sends SIGTERM/SIGKILL only
// to the child it launched or to the process that the socket's peer credentials, the shutdown
// reply and /proc all name as this user's daemon. It launches nothing while the keyring is
// locked: it asks the keyring to unlock (its own prompt) and reports the locked keyring.
// Threading: GUI thread only; every wait suspends the calling task and leaves the thread free.
#pragma once

#include <sys/types.h>

#include <QtCore/QObject>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/app_supervision/daemon_child.hpp"
#include "vantorel/app_supervision/keyring_unlock.hpp"
#include "vantorel/app_supervision/supervisor_paths.hpp"
#include "vantorel/chrome/keyboard_watch.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/status_records.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::app {

struct SupervisorConfiguration {
    SupervisorPaths paths;
    std::filesystem::path bundleFolder;
    std::optional<std::filesystem::path> repositoryRoot;
    std::optional<std::string> hostBuild;
    Environment environment;
    int readinessAttempts = 150;
    std::chrono::milliseconds pollInterval{100};
    std::chrono::milliseconds stopWait{15000};
    // The stop wait of the application's quit (shutdown), when shorter: the quit ends within a
    // few seconds whatever the daemon does.
    std::chrono::milliseconds quitStopWait{3000};
    // How long the clients of client() wait for the daemon: the client's own deadlines unless a
    // test makes them shorter.
    recall_client::ClientDeadlines daemonDeadlines;

    // The running application's: its bundle, and the paths of `environment`, the Environment
    // main read, which the daemon is started with.
    static SupervisorConfiguration forThisApplication(const common::Environment& environment);
};

// What the socket path says about a daemon, from a plain connect.
struct SocketProbe {
    enum class State { dead, accepting, failing } state = State::dead;  // dead: ENOENT or ECONNREFUSED
    int error = 0;
    std::optional<pid_t> peerPid;  // SO_PEERCRED of an accepting socket
    std::optional<uid_t> peerUid;
};
[[nodiscard]] SocketProbe probeSocket(const std::string& socketPath);

using StartResult = std::expected<bool, SupervisorError>;

class DaemonSupervisor final : public QObject {
    Q_OBJECT
public:
    // The keyring's unlock prompt takes the keyboard away with `keyboard`, the composition root's,
    // which outlives the supervisor; the calls to its daemon run on `calls`, the root's
    // client-call pool.
    DaemonSupervisor(SupervisorConfiguration configuration, const chrome::KeyboardWatch& keyboard,
                     shell::ClientCallPool& calls);
    // With a keyboard watch and a client-call pool of its own, for a supervisor no window of the
    // application's stands beside (the tests of the daemon's start, stop and install).
    explicit DaemonSupervisor(SupervisorConfiguration configuration);
    ~DaemonSupervisor() override;

    [[nodiscard]] const std::string& socketPath() const noexcept { return configuration_.paths.socketPath; }
    // The application's exchanges with its daemon: every client of it, this supervisor's own
    // among them, joins them, and the quit ends them.
    [[nodiscard]] const std::shared_ptr<recall_client::ExchangesInFlight>& exchanges() const noexcept {
        return exchanges_;
    }
    // The pool the calls to its daemon run on, and those of the parts that ask it for a client.
    [[nodiscard]] shell::ClientCallPool& calls() const noexcept { return *calls_; }
    // A client of the daemon on socketPath() in exchanges().
    [[nodiscard]] recall_client::UnixSocketDaemonClient client() const {
        return {socketPath(), exchanges_, configuration_.daemonDeadlines};
    }
    [[nodiscard]] const std::filesystem::path& defaultDataDirectory() const noexcept {
        return configuration_.paths.defaultDataDirectory;
    }
    [[nodiscard]] const std::filesystem::path& defaultModelDirectory() const noexcept {
        return configuration_.paths.defaultModelDirectory;
    }
    [[nodiscard]] const std::optional<std::filesystem::path>& repositoryRoot() const noexcept {
        return configuration_.repositoryRoot;
    }
    [[nodiscard]] const std::optional<std::string>& hostBuild() const noexcept { return configuration_.hostBuild; }

    bool isSuspendedForSystemLock = false;
    [[nodiscard]] bool isStopped() const noexcept { return stopped_; }
    [[nodiscard]] bool hasRecoveryTask() const noexcept { return recovery_ != nullptr; }
    // The launched child's process id, while one is recorded.
    [[nodiscard]] std::optional<pid_t> childPid() const;

    // true: launched a daemon that became ready; false: one already answered, or stopped.
    QCoro::Task<StartResult> startIfNeeded();
    QCoro::Task<> shutdown();
    // SIGTERM to a running launched child; forgets the child either way.
    void terminateOwnedProcess();
    // Cancels the start-up run in flight, if any, and forgets it.
    void cancelRecoveryTask();
    [[nodiscard]] bool hostBuildMatches(const recall_client::DaemonStatus& status) const;
    // The next start asks for a locked keyring's password again, after a dismissed prompt.
    void askToUnlockAgain() { keyring_.askAgain(); }

Q_SIGNALS:
    // What kept the daemon from starting has gone (the keyring was unlocked): worth a start now.
    void startBecamePossible();
    // The user dismissed the keyring's unlock prompt: nothing starts until a retry asks again
    // (askToUnlockAgain), so whoever shows the application says the vault is locked.
    void unlockDismissed();
    // A daemon this supervisor launched became ready: it holds none of the state that callers
    // asked of the one before (a capture pause, say).
    void daemonLaunched();

private:
    struct RecoveryRun;
    enum class Liveness { answering, dead, unresponsive };
    struct StatusProbe {
        Liveness liveness;
        std::optional<recall_client::DaemonStatus> status;
        std::string error;
    };

    QCoro::Task<StartResult> recoverIfNeeded(const shell::CancellationToken& token);
    QCoro::Task<StartResult> launch(const shell::CancellationToken& token);
    QCoro::Task<StartResult> awaitReadiness(const shell::CancellationToken& token);
    QCoro::Task<StatusProbe> daemonStatus();
    // Asks the daemon to shut down and waits at most `wait` for it to go, then kills what may be killed.
    QCoro::Task<> terminateDaemon(std::chrono::milliseconds wait);
    // SIGTERM, a bounded wait, then SIGKILL and the reaping: the old child is gone afterwards.
    QCoro::Task<> stopChild(const std::shared_ptr<DaemonChild>& child);
    std::expected<void, SupervisorError> removeStaleSocket() const;
    void followKeyring();

    SupervisorConfiguration configuration_;
    const shell::ClientCalls calls_;
    std::unique_ptr<chrome::KeyboardWatch> ownKeyboard_;  // none when handed the root's
    const std::shared_ptr<recall_client::ExchangesInFlight> exchanges_ =
        std::make_shared<recall_client::ExchangesInFlight>();
    KeyringUnlock keyring_;
    std::shared_ptr<DaemonChild> child_;
    std::shared_ptr<RecoveryRun> recovery_;
    bool stopped_ = false;
    // The log says once that this build has no speech worker, however often the daemon starts.
    bool speechWorkerAnnounced_ = false;
};

}  // namespace vantorel::app
