#include "vantorel/app_supervision/daemon_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "vantorel/common/log_text.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {

std::size_t completeUtf8Prefix(std::string_view bytes) noexcept {
    // Look back over at most three continuation bytes for the lead of the last character.
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t needed = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        return needed > back && byte >= 0xC2 && byte <= 0xF4 ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

void DaemonOutputBuffer::append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    data_.append(bytes);
    if (data_.size() > limit) {
        data_.erase(0, data_.size() - limit);
    }
}

std::string DaemonOutputBuffer::summary() const {
    const std::string text = common::decode_utf8_lossy(data_);
    std::vector<std::string> pieces;
    for (const std::string_view line : common::split_at_line_breaks(text)) {
        const auto piece = common::trim_white_space(line);
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
    }
    std::string joined;
    for (std::size_t i = pieces.size() > 8 ? pieces.size() - 8 : 0; i < pieces.size(); ++i) {
        joined += (joined.empty() ? "" : "\n") + pieces[i];
    }
    return joined;
}

namespace {

// A pipe's two ends, close-on-exec so that no other program this application starts holds one;
// an end not taken is closed with the pipe.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe() = default;
    Pipe(const Pipe&) = delete;
    ~Pipe() {
        for (const int end : {read, write}) {
            if (end >= 0) ::close(end);
        }
    }

    std::expected<void, SupervisorError> open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return std::unexpected(SupervisorError::system("cannot make a pipe for vantoreld", errno));
        }
        read = ends[0];
        write = ends[1];
        return {};
    }
    static int take(int& end) { return std::exchange(end, -1); }
};

// `launch`'s environment, with where the daemon finds its link to the supervisor.
std::vector<std::string> environmentEntries(const DaemonLaunch& launch) {
    return common::child_environment_entries(
        launch.environment, {{"VANTOREL_SUPERVISOR_FD", std::to_string(DaemonChild::supervisorLinkDescriptor)}});
}

// Starts `program` with the pipes' ends as its output, error and supervisor link; 0 or the error.
int spawnDaemon(pid_t& pid, std::string program, std::vector<std::string> entries, const Pipe& out, const Pipe& err,
                const Pipe& link) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, link.read, DaemonChild::supervisorLinkDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals the application ignores or blocks are the daemon's to decide.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own: the terminal's Ctrl-C reaches the application, which stops the
    // daemon in order, instead of both at once.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace

std::expected<std::unique_ptr<DaemonChild>, SupervisorError> DaemonChild::launch(const DaemonLaunch& launch) {
    std::unique_ptr<DaemonChild> child(new DaemonChild);
    Pipe out;
    Pipe err;
    Pipe link;
    for (Pipe* pipe : {&out, &err, &link}) {
        if (auto opened = pipe->open(); !opened) return std::unexpected(std::move(opened.error()));
    }
    const std::string program = launch.executable.string();
    const int spawned = spawnDaemon(child->pid_, program, environmentEntries(launch), out, err, link);
    // The daemon's ends are its own now.
    for (int* end : {&out.write, &err.write, &link.read}) ::close(Pipe::take(*end));
    if (spawned != 0) return std::unexpected(SupervisorError::system("cannot start " + program, spawned));
    child->pipes_ = {Pipe::take(out.read), Pipe::take(err.read)};
    child->link_ = Pipe::take(link.write);
    for (int stream = 0; stream < 2; ++stream) {
        ::fcntl(child->pipes_[stream], F_SETFL, O_NONBLOCK);
        child->notifiers_[stream] = std::make_unique<QSocketNotifier>(child->pipes_[stream], QSocketNotifier::Read);
        QObject::connect(child->notifiers_[stream].get(), &QSocketNotifier::activated, child.get(),
                         [raw = child.get(), stream] { raw->readFrom(stream); });
    }
    return child;
}

DaemonChild::~DaemonChild() {
    for (int stream = 0; stream < 2; ++stream) {
        notifiers_[stream].reset();
        if (pipes_[stream] >= 0) {
            ::close(pipes_[stream]);
        }
    }
    if (link_ >= 0) {
        ::close(link_);
    }
    if (waitStatus_ || pid_ <= 0) {
        return;
    }
    // Reap it whenever it ends, so no zombie is left behind in a long-running application.
    const pid_t pid = pid_;
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
}

void DaemonChild::readFrom(int stream) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(pipes_[stream], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                notifiers_[stream]->setEnabled(false);
                if (!carried_[stream].empty()) {
                    shell::VantorelLog::appendRaw(carried_[stream], "vantoreld");
                    carried_[stream].clear();
                }
            }
            return;
        }
        const std::string_view bytes(chunk, static_cast<std::size_t>(got));
        output_.append(bytes);
        std::string text = std::move(carried_[stream]);
        text.append(bytes);
        const std::size_t complete = completeUtf8Prefix(text);
        carried_[stream] = text.substr(complete);
        text.resize(complete);
        shell::VantorelLog::appendRaw(text, "vantoreld");
    }
}

bool DaemonChild::isRunning() {
    return !terminationStatus().has_value();
}

std::optional<int> DaemonChild::terminationStatus() {
    if (!waitStatus_) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            waitStatus_ = status;
        } else if (reaped < 0 && errno == ECHILD) {
            // Reaped elsewhere (SIGCHLD ignored): gone, its status unknown.
            waitStatus_ = W_EXITCODE(255, 0);
        }
    }
    if (!waitStatus_) {
        return std::nullopt;
    }
    return WIFEXITED(*waitStatus_) ? WEXITSTATUS(*waitStatus_) : 128 + WTERMSIG(*waitStatus_);
}

void DaemonChild::signal(int number) {
    // Never signal a pid that was reaped: it may belong to another process by now.
    if (isRunning()) {
        ::kill(pid_, number);
    }
}

std::string DaemonChild::outputSummary() {
    for (int stream = 0; stream < 2; ++stream) {
        if (notifiers_[stream] && notifiers_[stream]->isEnabled()) {
            readFrom(stream);
        }
    }
    return output_.summary();
}

}  // namespace vantorel::app
