#include "vantorel/app_supervision/daemon_supervisor.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

using recall_client::UnixSocketDaemonClient;
using shell::VantorelLog;
using Clock = std::chrono::steady_clock;

std::optional<std::filesystem::path> processExecutable(pid_t pid) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

bool ownedByUser(pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

}  // namespace

struct DaemonSupervisor::RecoveryRun : QObject {
    Q_OBJECT
public:
    std::optional<StartResult> result;
    shell::CancellationToken token;
Q_SIGNALS:
    void finished();
};

SocketProbe probeSocket(const std::string& socketPath) {
    SocketProbe probe;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        probe.state = SocketProbe::State::failing;
        probe.error = ENAMETOOLONG;
        return probe;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        probe.state = SocketProbe::State::failing;
        probe.error = errno;
        return probe;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        probe.error = errno;
        probe.state = probe.error == ENOENT || probe.error == ECONNREFUSED ? SocketProbe::State::dead
                                                                           : SocketProbe::State::failing;
    } else {
        probe.state = SocketProbe::State::accepting;
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
            probe.peerPid = credentials.pid;
            probe.peerUid = credentials.uid;
        }
    }
    ::close(fd);
    return probe;
}

SupervisorConfiguration SupervisorConfiguration::forThisApplication(const common::Environment& launchEnvironment) {
    const auto& bundle = shell::ApplicationBundle::current();
    auto environment = launchEnvironment.variables();
    std::filesystem::path temporary = "/tmp";
    if (const auto runtime = environment.find("XDG_RUNTIME_DIR");
        runtime != environment.end() && !runtime->second.empty()) {
        temporary = std::filesystem::path(runtime->second) / "vantorel";
    }
    return SupervisorConfiguration{
        .paths =
            supervisorPaths(environment, common::Locations::of(launchEnvironment), bundle.repositoryRoot, temporary),
        .bundleFolder = bundle.folder,
        .repositoryRoot = bundle.repositoryRoot,
        .hostBuild = bundle.hostBuild,
        .environment = std::move(environment),
    };
}

DaemonSupervisor::DaemonSupervisor(SupervisorConfiguration configuration, const chrome::KeyboardWatch& keyboard,
                                   shell::ClientCallPool& calls)
    : configuration_(std::move(configuration)), calls_(calls), keyring_(keyboard) {
    followKeyring();
}

DaemonSupervisor::DaemonSupervisor(SupervisorConfiguration configuration)
    : configuration_(std::move(configuration)),
      ownKeyboard_(std::make_unique<chrome::KeyboardWatch>()),
      keyring_(*ownKeyboard_) {
    followKeyring();
}

void DaemonSupervisor::followKeyring() {
    connect(&keyring_, &KeyringUnlock::unlocked, this, &DaemonSupervisor::startBecamePossible);
    connect(&keyring_, &KeyringUnlock::promptDismissed, this, &DaemonSupervisor::unlockDismissed);
}

DaemonSupervisor::~DaemonSupervisor() = default;

std::optional<pid_t> DaemonSupervisor::childPid() const {
    return child_ ? std::optional<pid_t>(child_->pid()) : std::nullopt;
}

bool DaemonSupervisor::hostBuildMatches(const recall_client::DaemonStatus& status) const {
    return app::hostBuildMatches(status, configuration_.repositoryRoot.has_value(), configuration_.hostBuild);
}

QCoro::Task<StartResult> DaemonSupervisor::startIfNeeded() {
    if (stopped_) {
        co_return false;
    }
    if (recovery_) {
        const auto joined = recovery_;
        if (!joined->result) {
            auto finished = qCoro(joined.get(), &RecoveryRun::finished);
            co_await finished;
        }
        co_return *joined->result;
    }
    const auto run = std::make_shared<RecoveryRun>();
    recovery_ = run;
    const auto token = run->token;
    auto result = co_await recoverIfNeeded(token);
    run->result = result;
    if (recovery_ == run) {
        recovery_.reset();
    }
    Q_EMIT run->finished();
    if (result && *result) Q_EMIT daemonLaunched();
    co_return result;
}

void DaemonSupervisor::cancelRecoveryTask() {
    if (recovery_) {
        recovery_->token.cancel();
        recovery_.reset();
    }
}

QCoro::Task<DaemonSupervisor::StatusProbe> DaemonSupervisor::daemonStatus() {
    // The supervisor is the composition root's and outlives its probes.
    const shell::LoadScope unowned(*calls_);
    const auto daemon = client();
    auto probed = co_await unowned.call(
        [](UnixSocketDaemonClient& daemon) {
            auto status = daemon.status();
            std::optional<SocketProbe> probe;
            if (!status) {
                probe = probeSocket(daemon.socketPath());
            }
            return std::make_pair(std::move(status), probe);
        },
        daemon);
    auto& answer = *probed;
    if (answer.first) {
        co_return StatusProbe{Liveness::answering, *answer.first, {}};
    }
    if (answer.second->state == SocketProbe::State::dead) {
        co_return StatusProbe{Liveness::dead, std::nullopt, answer.first.error().description()};
    }
    co_return StatusProbe{Liveness::unresponsive, std::nullopt, answer.first.error().description()};
}

QCoro::Task<StartResult> DaemonSupervisor::recoverIfNeeded(const shell::CancellationToken& token) {
    if (stopped_) {
        co_return false;
    }
    const auto probe = co_await daemonStatus();
    if (token.isCancelled()) {
        co_return std::unexpected(SupervisorError::cancelled());
    }
    if (probe.liveness == Liveness::unresponsive) {
        // A daemon that accepts but does not answer still owns the vault: never start another.
        co_return std::unexpected(SupervisorError::daemonUnresponsive(socketPath(), probe.error));
    }
    if (probe.status) {
        if (hostBuildMatches(*probe.status)) {
            co_return false;
        }
        VantorelLog::info("daemon build " + probe.status->hostBuild.value_or("unknown") + " does not match app build " +
                          configuration_.hostBuild.value_or("unknown") + "; restarting it");
        co_await terminateDaemon(configuration_.stopWait);
    }
    if (stopped_) {
        co_return false;
    }
    co_return co_await launch(token);
}

std::expected<void, SupervisorError> DaemonSupervisor::removeStaleSocket() const {
    const std::string& path = socketPath();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(SupervisorError::system("cannot inspect " + path, errno));
    }
    if (!S_ISSOCK(info.st_mode)) {
        return std::unexpected(
            SupervisorError::socketInTheWay(path, "is not a socket; remove it or set VANTOREL_SOCKET"));
    }
    if (info.st_uid != ::getuid()) {
        return std::unexpected(SupervisorError::socketInTheWay(path, "belongs to another user"));
    }
    const auto probe = probeSocket(path);
    if (probe.state != SocketProbe::State::dead) {
        return std::unexpected(SupervisorError::socketInTheWay(
            path, probe.state == SocketProbe::State::accepting
                      ? "still accepts connections"
                      : std::string("cannot be checked: ") + std::strerror(probe.error)));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(SupervisorError::system("cannot remove the stale socket " + path, errno));
    }
    return {};
}

QCoro::Task<StartResult> DaemonSupervisor::launch(const shell::CancellationToken& token) {
    if (child_ && child_->isRunning()) {
        const auto old = std::exchange(child_, nullptr);
        co_await stopChild(old);
    }
    child_.reset();
    // A daemon started on a locked keyring only fails to find the vault key, again and again.
    switch (co_await keyring_.ensureUnlocked()) {
        case KeyringUnlock::State::prompting:
            co_return std::unexpected(SupervisorError::keyringLocked(SupervisorError::Prompt::open));
        case KeyringUnlock::State::dismissed:
            co_return std::unexpected(SupervisorError::keyringLocked(SupervisorError::Prompt::dismissed));
        case KeyringUnlock::State::usable:
            break;
    }
    if (stopped_ || token.isCancelled()) {
        co_return stopped_ ? StartResult(false) : std::unexpected(SupervisorError::cancelled());
    }
    // Made owner-only whatever the file-creation mask: the daemon refuses a socket folder that
    // others may write to.
    const auto folder = std::filesystem::path(socketPath()).parent_path();
    if (auto made = common::create_private_directories(folder); !made) {
        co_return std::unexpected(SupervisorError(SupervisorErrorKind::system, made.error().text()));
    }
    if (auto removed = removeStaleSocket(); !removed) {
        co_return std::unexpected(removed.error());
    }
    auto plan = daemonLaunch(configuration_.environment, configuration_.paths, configuration_.bundleFolder,
                             configuration_.repositoryRoot, configuration_.hostBuild);
    if (!plan) {
        co_return std::unexpected(plan.error());
    }
    if (plan->speechWorkerMissing && !speechWorkerAnnounced_) {
        speechWorkerAnnounced_ = true;
        VantorelLog::info(
            "vantorel-model-worker (speech recognition and embeddings) is not part of this build: "
            "speech and embedding jobs fail with the worker's missing-program error, and search stays "
            "full-text");
    }
    auto child = DaemonChild::launch(*plan);
    if (!child) {
        co_return std::unexpected(child.error());
    }
    std::shared_ptr<DaemonChild> launched = std::move(*child);
    if (stopped_ || token.isCancelled()) {
        co_await stopChild(launched);
        co_return stopped_ ? StartResult(false) : std::unexpected(SupervisorError::cancelled());
    }
    child_ = launched;
    co_return co_await awaitReadiness(token);
}

QCoro::Task<StartResult> DaemonSupervisor::awaitReadiness(const shell::CancellationToken& token) {
    const auto child = child_;
    const auto daemon = client();
    // The polls' own time: a daemon that keeps one status request unanswered for longer than all
    // of them accepts connections but does not answer, and would keep each later poll as long.
    const auto window = configuration_.pollInterval * configuration_.readinessAttempts;
    for (int attempt = 1;; ++attempt) {
        const auto asked = common::steady_now();
        const shell::LoadScope unowned(*calls_);
        const auto ready =
            co_await unowned.call([](UnixSocketDaemonClient& polled) { return polled.status().has_value(); }, daemon);
        if (*ready) {
            co_return true;
        }
        const bool outlastedTheWindow = common::steady_now() - asked >= window;
        if (!child->isRunning()) {
            const int status = child->terminationStatus().value_or(-1);
            const auto output = child->outputSummary();
            if (child_ == child) {
                child_.reset();
            }
            co_return std::unexpected(SupervisorError::daemonExited(status, output));
        }
        co_await QCoro::sleepFor(configuration_.pollInterval);
        if (token.isCancelled() || stopped_) {
            // shutdown() stops the child through terminateDaemon; a plain cancel leaves it be.
            co_return stopped_ ? StartResult(false) : std::unexpected(SupervisorError::cancelled());
        }
        if (attempt >= configuration_.readinessAttempts || outlastedTheWindow) {
            const auto output = child->outputSummary();
            if (child_ == child) {
                child_.reset();
            }
            co_await stopChild(child);
            co_return std::unexpected(SupervisorError::daemonTimeout(output));
        }
    }
}

void DaemonSupervisor::terminateOwnedProcess() {
    if (child_) {
        child_->signal(SIGTERM);
    }
    child_.reset();
}

QCoro::Task<> DaemonSupervisor::stopChild(const std::shared_ptr<DaemonChild>& child) {
    if (!child) {
        co_return;
    }
    child->signal(SIGTERM);
    const auto deadline = common::steady_now() + configuration_.stopWait;
    while (child->isRunning() && common::steady_now() < deadline) {
        co_await QCoro::sleepFor(configuration_.pollInterval);
    }
    if (child->isRunning()) {
        child->signal(SIGKILL);
        while (child->isRunning()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
    }
}

QCoro::Task<> DaemonSupervisor::terminateDaemon(std::chrono::milliseconds wait) {
    const auto child = child_;
    struct Stop {
        SocketProbe peer;
        std::optional<std::int32_t> replyPid;
    };
    const shell::LoadScope unowned(*calls_);
    const auto daemon = client();
    const auto stopped = co_await unowned.call(
        [](UnixSocketDaemonClient& daemon) {
            Stop made{probeSocket(daemon.socketPath()), std::nullopt};
            if (auto reply = daemon.shutdown()) {
                made.replyPid = reply->pid;
            }
            return made;
        },
        daemon);
    const auto& stop = *stopped;
    terminateOwnedProcess();

    // The reply's pid is signalled only when the socket's peer is that very process of this user.
    std::optional<pid_t> target;
    std::optional<std::filesystem::path> targetExecutable;
    if (stop.replyPid && *stop.replyPid >= 2 && stop.peer.peerPid == *stop.replyPid &&
        stop.peer.peerUid == ::getuid() && (!child || child->pid() != *stop.replyPid)) {
        target = *stop.replyPid;
        targetExecutable = processExecutable(*target);
        ::kill(*target, SIGTERM);
    }
    // A quitting application does not wait for a daemon it can neither name nor signal.
    if (stopped_ && !child && !target) {
        co_return;
    }

    const auto deadline = common::steady_now() + wait;
    while (common::steady_now() < deadline) {
        if (child && child->isRunning()) {
            co_await QCoro::sleepFor(configuration_.pollInterval);
            continue;
        }
        const auto probe = co_await daemonStatus();
        if (probe.liveness == Liveness::dead) {
            break;
        }
        co_await QCoro::sleepFor(configuration_.pollInterval);
    }
    if (child && child->isRunning()) {
        child->signal(SIGKILL);
        while (child->isRunning()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
    }
    if (target) {
        const auto probe = co_await daemonStatus();
        if (probe.liveness != Liveness::dead && targetExecutable && processExecutable(*target) == targetExecutable &&
            ownedByUser(*target)) {
            ::kill(*target, SIGKILL);
        }
    }
}

QCoro::Task<> DaemonSupervisor::shutdown() {
    stopped_ = true;
    cancelRecoveryTask();
    co_await terminateDaemon(std::min(configuration_.stopWait, configuration_.quitStopWait));
}

}  // namespace vantorel::app

#include "daemon_supervisor.moc"
