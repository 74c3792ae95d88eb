// The daemon child the supervisor launched, with its output buffer: the last 16384 bytes of the
// child's standard output and standard error, also copied into the application log (source
// "vantoreld") as they arrive. A UTF-8 character split across two reads is carried to the next
// read, so no character is lost or mangled at a read boundary. The child inherits standard input
// and the working directory and gets no arguments. It also gets the read end of a pipe whose write
// end only this object holds (descriptor 3, named by VANTOREL_SUPERVISOR_FD): when the
// application ends, however it ends, or forgets the child, the daemon sees the end of that pipe
// and stops recording and exits.
// Threading: the GUI thread (the pipes are read through socket notifiers on it).
#pragma once

#include <sys/types.h>

#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vantorel/app_supervision/supervisor_paths.hpp"

namespace vantorel::app {

class DaemonOutputBuffer {
public:
    static constexpr std::size_t limit = 16384;

    void append(std::string_view bytes);
    [[nodiscard]] std::string data() const { return data_; }
    // The last 8 non-empty lines (split at every line break, trimmed), joined by LF.
    [[nodiscard]] std::string summary() const;

private:
    std::string data_;
};

class DaemonChild final : public QObject {
    Q_OBJECT
public:
    static constexpr int supervisorLinkDescriptor = 3;

    static std::expected<std::unique_ptr<DaemonChild>, SupervisorError> launch(const DaemonLaunch& launch);
    ~DaemonChild() override;

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    // Reaps the child when it has ended (without waiting).
    [[nodiscard]] bool isRunning();
    // The wait status's exit code (or 128 + signal) once it has ended.
    [[nodiscard]] std::optional<int> terminationStatus();
    void signal(int number);
    // Reads what the pipes already hold, then the buffer's summary.
    [[nodiscard]] std::string outputSummary();
    [[nodiscard]] const DaemonOutputBuffer& output() const noexcept { return output_; }

private:
    DaemonChild() = default;
    void readFrom(int stream);

    pid_t pid_ = -1;
    std::optional<int> waitStatus_;
    std::array<int, 2> pipes_{-1, -1};
    int link_ = -1;  // the write end of the daemon's link; closed only with this object
    std::array<std::unique_ptr<QSocketNotifier>, 2> notifiers_;
    // Bytes of a character whose rest has not arrived yet, per pipe.
    std::array<std::string, 2> carried_;
    DaemonOutputBuffer output_;
};

// Where a UTF-8 text may be cut: the length of the longest prefix that does not end inside a
// character whose remaining bytes may still come.
[[nodiscard]] std::size_t completeUtf8Prefix(std::string_view bytes) noexcept;

}  // namespace vantorel::app
