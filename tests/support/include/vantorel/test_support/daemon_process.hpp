// The daemon process harness: a blocking control-socket client, a keyring account of the test's
// own, and the real vantoreld started as a child process in its own data directory.
// Threading: one test thread; every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::test_support {

// Gives this test process, and every daemon it starts, a vault-key item of its own in the
// session keyring: the item is named by the user name, and tests running side by side would
// otherwise share one vault key and replace it under each other's vaults. The item goes with
// the account: the keyring rewrites and searches all its items on every change, so the items of
// a whole test run left behind would slow each later daemon's start.
class PrivateKeyringAccount {
public:
    PrivateKeyringAccount();
    PrivateKeyringAccount(const PrivateKeyringAccount&) = delete;
    PrivateKeyringAccount& operator=(const PrivateKeyringAccount&) = delete;
    ~PrivateKeyringAccount();

private:
    std::optional<std::string> previous_;
    std::string account_;
};

class ChildProcess;

// A keyring of the test's own for the daemons it starts: a D-Bus session bus and a
// gnome-keyring on it with an unlocked default keyring, as scripts/test-session starts for the
// whole run. The daemon keeps the assistant's API key in one item of a fixed name, so tests that
// store, replace or clear it in the session's keyring would change it under each other. The
// keyring and its items go with the object; the test process itself stays on the session's bus.
class PrivateKeyring {
public:
    // Throws std::runtime_error when the bus or the keyring does not come up.
    PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;
    ~PrivateKeyring();

    // The bus address a daemon reaches this keyring by (DBUS_SESSION_BUS_ADDRESS).
    [[nodiscard]] std::map<std::string, std::string> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    }

private:
    TempDir directory_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    std::string address_;
};

// A blocking client with a receive time-out, so a test that expects a reply never hangs.
class Client {
public:
    explicit Client(const std::filesystem::path& socket_path,
                    std::chrono::seconds receive_timeout = std::chrono::seconds(20));
    Client(Client&& other) noexcept;
    Client(const Client&) = delete;
    ~Client();

    [[nodiscard]] bool connected() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Ends the writing direction, as a client does after its request.
    void finish_sending();
    // The next line without its line feed; nothing at end of input or on time-out.
    [[nodiscard]] std::optional<std::string> read_line();
    [[nodiscard]] std::optional<nlohmann::json> read_json();
    [[nodiscard]] std::string read_bytes(std::size_t count);
    // True when the daemon closed the connection with nothing more to read.
    [[nodiscard]] bool at_end();
    // One request line, one envelope back.
    [[nodiscard]] nlohmann::json call(std::string_view request_line);

private:
    int fd_ = -1;
    std::string pending_;
};

// The smallest request, answered by any running daemon: as a line on the socket, and as `call`
// takes it (without the line feed).
inline constexpr std::string_view kPingLine = "{\"type\":\"ping\"}\n";
inline constexpr std::string_view kPing = kPingLine.substr(0, kPingLine.size() - 1);

enum class ForeignPeerOutcome { Refused, Answered, CouldNotConnect };

// From a child process running as `uid`: connects to the socket, sends a ping, and reports
// whether the daemon closed the connection without a reply. Needs root.
[[nodiscard]] ForeignPeerOutcome ping_as_user(const std::filesystem::path& socket_path, uid_t uid);

struct ExitStatus {
    bool exited = false;
    int code = -1;
    // The signal that ended the process, 0 when it exited or is still running.
    int signal = 0;
};

// The real program (program()), started with VANTOREL_SOCKET and VANTOREL_DATA_DIR inside `root`.
class DaemonProcess {
public:
    struct Options {
        std::map<std::string, std::string> environment;
        // Applied in the child before exec (RLIMIT_NOFILE), when set.
        std::optional<rlim_t> open_file_limit;
        // Standard error goes to this file (opened for writing) instead of being kept for
        // error_output(), which then reads nothing.
        std::optional<std::filesystem::path> standard_error;
        // The child's working directory, when set.
        std::optional<std::filesystem::path> working_directory;
        // A descriptor handed to the child as its link to the application that started it
        // (descriptor 3, named by VANTOREL_SUPERVISOR_FD), when set.
        std::optional<int> supervisor_link;
        // Another build of the daemon to run instead of program(), when set.
        std::optional<std::filesystem::path> program;
    };

    DaemonProcess(std::filesystem::path socket_path, std::filesystem::path data_dir, Options options);
    DaemonProcess(std::filesystem::path socket_path, std::filesystem::path data_dir)
        : DaemonProcess(std::move(socket_path), std::move(data_dir), Options{}) {}
    DaemonProcess(const DaemonProcess&) = delete;
    ~DaemonProcess();

    // Waits for "vantoreld listening on <path>" on standard output; false when the daemon
    // ended first or took too long.
    [[nodiscard]] bool wait_until_listening(std::chrono::seconds limit = std::chrono::seconds(60));
    // A SIGSTOP returns once every thread of the daemon has stopped.
    void signal(int signal_number) const;
    [[nodiscard]] ExitStatus wait_for_exit(std::chrono::seconds limit = std::chrono::seconds(20));
    // Everything the daemon wrote to standard error so far; after a start that failed, how it
    // ended or, when it did not come up in time, the stacks of its threads and the keyring's.
    [[nodiscard]] std::string error_output();
    // The stacks of the daemon's threads now, for a test that waited too long on it; empty when
    // the system's stack printer is not installed or may not look.
    [[nodiscard]] std::string threads() const;
    [[nodiscard]] pid_t pid() const { return pid_; }
    // A "VmRSS" or "VmHWM" reading of /proc/<pid>/status in bytes; 0 when it cannot be read.
    [[nodiscard]] std::uint64_t memory_reading(std::string_view field) const;
    [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_path_; }
    [[nodiscard]] Client connect() const { return Client(socket_path_); }

    // The daemon the tests run: vantoreld with the test hooks linked in, which act only on the
    // variables a test sets (daemon/main/tests/hooks) and otherwise leave the program as shipped.
    [[nodiscard]] static std::filesystem::path program();

private:
    void drain(int fd, std::string& into, std::chrono::milliseconds wait);
    [[nodiscard]] static std::string keyring_report(pid_t daemon);

    std::filesystem::path socket_path_;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::string stdout_text_;
    std::string start_report_;  // why wait_until_listening() gave up, when it did
    std::optional<ExitStatus> exit_;
};

}  // namespace vantorel::test_support
