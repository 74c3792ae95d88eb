#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/proc_readings.hpp"

#include <fstream>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vantorel/common/uuid.hpp"
#include "vantorel/common/write_all.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/vault_keys.hpp"

extern char** environ;

namespace vantorel::test_support {
namespace {

using Clock = std::chrono::steady_clock;

ExitStatus exit_status_of(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status), 0};
    return ExitStatus{false, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the session's record of the keyring's messages (scripts/test-session): the exchange of the
// process `pid` with the keyring, found by its bus name, and every call to or from the keyring that
// had no reply or error yet.
std::string keyring_messages_script(pid_t pid) {
    return "pid=" + std::to_string(pid) + R"( log="$VANTOREL_TEST_SESSION_DIR/logs/keyring-bus.log"
name=$(busctl --user list --no-legend --no-pager 2>/dev/null | awk -v pid="$pid" '$1 ~ /^:/ && $2 == pid {print $1; exit}')
echo "of vantoreld (${name:-no bus name}):"
[ -n "$name" ] && awk -F'	' -v name="$name" '$4 == name || $5 == name' "$log" | tail -n 40
echo "calls still unanswered:"
awk -F'	' '$1 == "mc" {open[$4 " " $3] = $0} $1 == "mr" || $1 == "err" {delete open[$5 " " $6]}
  END {for (call in open) print open[call]}' "$log" 2>&1 | sort -k2,2n | tail -n 40)";
}

// Whether every thread of the process is stopped; false too when it is gone.
bool all_threads_stopped(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return false;
    bool any = false;
    for (const auto& task : tasks) {
        const auto stat = read_proc_stat(task.path() / "stat");
        if (!stat || (stat->state != 'T' && stat->state != 't')) return false;
        any = true;
    }
    return any;
}

}  // namespace

PrivateKeyringAccount::PrivateKeyringAccount() : account_("vantoreld-test-" + common::new_uuid_v7()) {
    if (const char* user = std::getenv("USER")) previous_ = user;
    ::setenv("USER", account_.c_str(), 1);
}

PrivateKeyringAccount::~PrivateKeyringAccount() {
    // A test that never started a daemon left no item; nothing else can be done about a failure.
    keychain::LibsecretStore keyring;
    (void)keyring.remove(keychain::ItemQuery{.service = std::string(store::kVaultKeyService),
                                             .account = account_,
                                             .keychain = keychain::Keychain::DataProtection,
                                             .sync = keychain::SyncMatch::NotSynchronizable});
    if (previous_) {
        ::setenv("USER", previous_->c_str(), 1);
    } else {
        ::unsetenv("USER");
    }
}

PrivateKeyring::PrivateKeyring() {
    const auto folder = directory_.path();
    bus_ = std::make_unique<ChildProcess>(
        "dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + (folder / "bus").string(), "--print-address=1"});
    // The address is printed once the bus listens.
    auto address = bus_->read_line(std::chrono::seconds(20));
    if (!address || address->empty()) {
        throw std::runtime_error("the private bus did not start: " + bus_->read_stderr(std::chrono::seconds(1)));
    }
    address_ = std::move(*address);
    for (const char* name : {"data", "runtime"}) {
        std::filesystem::create_directory(folder / name);
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }
    // An empty password line on standard input makes the default keyring and unlocks it (with no
    // line at all, the keyring asks for one in a prompt there is no display for).
    keyring_ = std::make_unique<ChildProcess>(
        "gnome-keyring-daemon", std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_DATA_HOME=" + (folder / "data").string(),
                                 "XDG_RUNTIME_DIR=" + (folder / "runtime").string()});
    keyring_->write("\n");
    keyring_->close_stdin();
    ChildProcess waiting("gdbus", {"wait", "--address", address_, "--timeout", "20", "org.freedesktop.secrets"});
    if (const auto ended = waiting.wait(std::chrono::seconds(30)); ended.code != 0) {
        throw std::runtime_error(
            "the private keyring did not come up: " + waiting.read_stderr(std::chrono::seconds(1)) +
            keyring_->read_stderr(std::chrono::seconds(1)));
    }
}

PrivateKeyring::~PrivateKeyring() = default;

Client::Client(const std::filesystem::path& socket_path, std::chrono::seconds receive_timeout) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    timeval timeout{.tv_sec = static_cast<time_t>(receive_timeout.count()), .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

Client::Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

void Client::send(std::string_view bytes) {
    if (const int error = common::send_all(fd_, bytes); error != 0) {
        errno = error;
        fail("send");
    }
}

void Client::finish_sending() {
    ::shutdown(fd_, SHUT_WR);
}

std::optional<std::string> Client::read_line() {
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<nlohmann::json> Client::read_json() {
    const auto line = read_line();
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line);
}

std::string Client::read_bytes(std::size_t count) {
    while (pending_.size() < count) {
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string bytes = pending_.substr(0, count);
    pending_.erase(0, bytes.size());
    return bytes;
}

bool Client::at_end() {
    if (!pending_.empty()) return false;
    char byte;
    for (;;) {
        const ssize_t got = ::recv(fd_, &byte, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        // A reset is an end too: the daemon closed with our unread request still queued.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
        if (got > 0) pending_.push_back(byte);
        return false;
    }
}

nlohmann::json Client::call(std::string_view request_line) {
    send(std::string(request_line) + "\n");
    auto reply = read_json();
    if (!reply) throw std::runtime_error("no reply to " + std::string(request_line));
    return *reply;
}

ForeignPeerOutcome ping_as_user(const std::filesystem::path& socket_path, uid_t uid) {
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        Client intruder(socket_path);
        if (!intruder.connected()) ::_exit(2);
        try {
            intruder.send("{\"type\":\"ping\"}\n");
        } catch (const std::exception&) {
            ::_exit(0);  // closed before the request was even taken
        }
        ::_exit(intruder.at_end() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ForeignPeerOutcome::CouldNotConnect;
    switch (WEXITSTATUS(status)) {
        case 0:
            return ForeignPeerOutcome::Refused;
        case 1:
            return ForeignPeerOutcome::Answered;
        default:
            return ForeignPeerOutcome::CouldNotConnect;
    }
}

std::filesystem::path DaemonProcess::program() {
    return vantorel::test_support::binary_dir() / "bin" / "vantoreld-test-hooks";
}

DaemonProcess::DaemonProcess(std::filesystem::path socket_path, std::filesystem::path data_dir, Options options)
    : socket_path_(std::move(socket_path)) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    environment["VANTOREL_SOCKET"] = socket_path_.string();
    environment["VANTOREL_DATA_DIR"] = data_dir.string();
    if (options.supervisor_link) environment["VANTOREL_SUPERVISOR_FD"] = "3";
    for (auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> entries;
    for (auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string exe = options.program.value_or(program()).string();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};

    // Standard error goes to a memory file, so a chatty daemon never blocks on a full pipe.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe2");
    stderr_fd_ = ::memfd_create("vantoreld-stderr", MFD_CLOEXEC);
    if (stderr_fd_ < 0) fail("memfd_create");
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(stderr_fd_, STDERR_FILENO);
        if (options.standard_error) {
            const int fd = ::open(options.standard_error->c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
        }
        if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) ::_exit(126);
        if (const auto link = options.supervisor_link;
            link && (*link == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(*link, 3)) < 0) {
            ::_exit(126);
        }
        if (options.open_file_limit) {
            rlimit limit{*options.open_file_limit, *options.open_file_limit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    stdout_fd_ = out[0];
}

DaemonProcess::~DaemonProcess() {
    if (!exit_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void DaemonProcess::drain(int fd, std::string& into, std::chrono::milliseconds wait) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
}

bool DaemonProcess::wait_until_listening(std::chrono::seconds limit) {
    const std::string expected = "vantoreld listening on " + socket_path_.string() + "\n";
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (stdout_text_.find(expected) != std::string::npos) return true;
        drain(stdout_fd_, stdout_text_, std::chrono::milliseconds(50));
        int status = 0;
        if (!exit_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_ = exit_status_of(status);
        }
        if (exit_) {
            if (stdout_text_.find(expected) != std::string::npos) return true;
            start_report_ =
                exit_->exited
                    ? "\n--- vantoreld exited with " + std::to_string(exit_->code) + " before it listened\n"
                    : "\n--- vantoreld was ended by signal " + std::to_string(exit_->signal) + " before it listened\n";
            return false;
        }
    }
    start_report_ = "\n--- vantoreld was still starting; its threads then:\n" + threads() + keyring_report(pid_);
    return false;
}

// A daemon that is still starting most often waits on the session keyring: what the keyring was
// doing then, whether it had asked the bus for a password prompt, and, from the session's record
// of the keyring's messages, the daemon's own exchange with it and every call still unanswered.
std::string DaemonProcess::keyring_report(pid_t daemon) {
    const std::string keyring =
        command_output("busctl --user status org.freedesktop.secrets 2>/dev/null | sed -n 's/^PID=//p'");
    const pid_t keyring_pid = static_cast<pid_t>(std::atoi(keyring.c_str()));
    return "\n--- the session keyring then:\n" +
           command_output("ps -o pid,etime,time,args -p " + std::to_string(keyring_pid) +
                          " 2>&1; pgrep -a gcr-prompter; "
                          "tail -n 20 \"$VANTOREL_TEST_SESSION_DIR/logs/keyring.log\" 2>&1") +
           (keyring_pid > 0 ? thread_stacks(keyring_pid) : std::string("no keyring on the bus\n")) +
           "\n--- the keyring's messages (type, time, serial, sender, destination, path, interface, member) at " +
           command_output("date +%s.%N") + command_output(keyring_messages_script(daemon));
}

std::string DaemonProcess::threads() const {
    return thread_stacks(pid_);
}

void DaemonProcess::signal(int signal_number) const {
    ::kill(pid_, signal_number);
    if (signal_number != SIGSTOP) return;
    // Each thread stops only once it is next scheduled: on a loaded machine the daemon may still
    // answer for a while after kill() returns. A test that stops it means "from now on".
    eventually([this] { return all_threads_stopped(pid_); }, std::chrono::seconds(10));
}

ExitStatus DaemonProcess::wait_for_exit(std::chrono::seconds limit) {
    if (exit_) return *exit_;
    // The process descriptor turns readable once the daemon has exited.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return ExitStatus{};
    const auto deadline = Clock::now() + limit;
    pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
    for (std::chrono::milliseconds left = limit; !exit_ && left.count() > 0;) {
        (void)::poll(&entry, 1, static_cast<int>(left.count()));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = exit_status_of(status);
        left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    }
    ::close(pidfd);
    return exit_.value_or(ExitStatus{});
}

std::uint64_t DaemonProcess::memory_reading(std::string_view field) const {
    return std::uint64_t(read_proc_status(pid_, field).value_or(0)) * 1024;  // the kernel reports kB
}

std::string DaemonProcess::error_output() {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(stderr_fd_, buffer, sizeof buffer, offset);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text + start_report_;
}

}  // namespace vantorel::test_support
