#include "vantorel/shell/vantorel_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/log_text.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/common/write_all.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/common/locations.hpp"

namespace vantorel::shell {
namespace {

// The open log file, the folder it was installed in, and the lock that every write, rotation and
// flush takes. The application has one log, which each of its parts writes through VantorelLog's
// static functions, so there is one of these per process.
struct LogFile {
    common::Mutex lock;
    // -1 while none is open.
    int descriptor GUARDED_BY(lock) = -1;
    std::filesystem::path path GUARDED_BY(lock);
    // The folder install() was given; empty before.
    std::filesystem::path installedFolder GUARDED_BY(lock);
};

// Never destroyed: pool threads may still log while the program exits.
LogFile& logFile() {
    static auto* const file = new LogFile;
    return *file;
}

std::string oneLine(std::string_view text) {
    return common::escaped_log_text(text, common::InvalidUtf8::Escape).value_or(std::string());
}

void openLocked(LogFile& log, const std::filesystem::path& file) REQUIRES(log.lock) {
    log.descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log.descriptor >= 0) {
        // An older file may have been made with a wider mode.
        ::fchmod(log.descriptor, 0600);
        log.path = file;
    }
}

void rotateIfNeededLocked(LogFile& log, const std::filesystem::path& file) REQUIRES(log.lock) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || static_cast<std::size_t>(info.st_size) < VantorelLog::rotationBytes) {
        return;
    }
    if (log.descriptor >= 0) {
        ::close(log.descriptor);
        log.descriptor = -1;
    }
    std::error_code ignored;
    auto older = file;
    older += ".1";
    std::filesystem::remove(older, ignored);
    std::filesystem::rename(file, older, ignored);
    ::unlink(file.c_str());
    openLocked(log, file);
}

void writeLocked(LogFile& log, std::string_view bytes) REQUIRES(log.lock) {
    if (log.descriptor < 0) {
        return;
    }
    rotateIfNeededLocked(log, log.path);
    if (log.descriptor >= 0) {
        // The log has nowhere to report its own failure: a line the disk refuses is lost.
        (void)common::write_all(log.descriptor, bytes);
    }
}

std::string nowStamp() {
    return VantorelLog::timestamp(std::chrono::system_clock::to_time_t(common::wall_now()));
}

}  // namespace

std::string VantorelLog::timestamp(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::filesystem::path VantorelLog::directory(const DirectoryInputs& inputs) {
    if (inputs.logDirVariable && !inputs.logDirVariable->empty()) {
        return *inputs.logDirVariable;
    }
    // Only a development build writes into a checkout; an installed one started inside a
    // checkout never does.
    if (inputs.repositoryRoot) {
        return *inputs.repositoryRoot / ".vantorel" / "logs";
    }
    if (inputs.logFolder) {
        return *inputs.logFolder;
    }
    return inputs.temporaryDirectory / "VantorelLogs";
}

std::filesystem::path VantorelLog::directory(const common::Environment& environment) {
    std::error_code ignored;
    const auto runtime = environment.value("XDG_RUNTIME_DIR");
    const auto logDirVariable = environment.value("VANTOREL_LOG_DIR");
    return directory(DirectoryInputs{
        .logDirVariable = logDirVariable ? std::optional<std::string>(*logDirVariable) : std::nullopt,
        .repositoryRoot = ApplicationBundle::current().repositoryRoot,
        .logFolder = common::Locations::of(environment).log_folder(),
        .temporaryDirectory = runtime && !runtime->empty() ? std::filesystem::path(*runtime) / "vantorel"
                                                           : std::filesystem::temp_directory_path(ignored),
    });
}

std::filesystem::path VantorelLog::fileURL() {
    auto& log = logFile();
    const common::LockGuard lock(log.lock);
    return log.installedFolder.empty() ? std::filesystem::path() : log.installedFolder / "vantorel.log";
}

void VantorelLog::install(const std::filesystem::path& folder) {
    const auto file = folder / "vantorel.log";
    const auto& bundle = ApplicationBundle::current();
    const std::string header = "-------- Vantorel session " + nowStamp() + " " +
                               (bundle.bundleIdentifier.empty() ? "vantorel" : bundle.bundleIdentifier) + " " +
                               bundle.shortVersion.value_or("?") + " --------\n";
    auto& log = logFile();
    const common::LockGuard lock(log.lock);
    log.installedFolder = folder;
    // What is made of the folder is owner-only whatever the file-creation mask, and so is the
    // folder. Logging goes on either way, so a failure is said on standard error.
    std::string failure;
    if (auto made = common::create_private_directories(folder); !made) {
        failure = made.error().text();
    } else {
        std::error_code error;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     error);
        if (error) failure = folder.string() + ": " + error.message();
    }
    if (!failure.empty()) std::fprintf(stderr, "Vantorel: the log folder is not private: %s\n", failure.c_str());
    rotateIfNeededLocked(log, file);
    if (log.descriptor < 0) {
        openLocked(log, file);
    }
    writeLocked(log, header);
}

void VantorelLog::write(std::string_view level, std::string_view source, std::string_view message) {
    const std::string line =
        nowStamp() + " [" + std::string(level) + "] [" + std::string(source) + "] " + oneLine(message) + "\n";
    {
        auto& log = logFile();
        const common::LockGuard lock(log.lock);
        writeLocked(log, line);
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void VantorelLog::appendRaw(std::string_view text, std::string_view source) {
    if (text.empty()) {
        return;
    }
    const std::string prefix = nowStamp() + " [info] [" + std::string(source) + "] ";
    std::string block;
    for (const std::string_view piece : common::split_at_line_breaks(text)) {
        if (!piece.empty()) {
            block += prefix + oneLine(piece) + "\n";
        }
    }
    if (block.empty()) {
        return;
    }
    auto& log = logFile();
    const common::LockGuard lock(log.lock);
    writeLocked(log, block);
}

std::string VantorelLog::recentText(std::size_t limit) {
    {
        auto& log = logFile();
        const common::LockGuard lock(log.lock);
        if (log.descriptor >= 0) {
            ::fsync(log.descriptor);
        }
    }
    const auto file = fileURL();
    if (file.empty()) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in || limit == 0) {
        return {};
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) {
        bytes.erase(0, bytes.size() - limit);
    }
    // A character cut at the start becomes U+FFFD, as any other invalid sequence.
    return common::decode_utf8_lossy(bytes);
}

std::string VantorelLog::diagnosticsReport() {
    struct utsname system {};
    std::string os = "unknown";
    if (::uname(&system) == 0) {
        os = std::string(system.sysname) + " " + system.release + " " + system.version;
    }
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            auto name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            os = name + " (" + os + ")";
        }
    }
    std::ostringstream report;
    report << "Vantorel diagnostics\n"
           << "captured_at: " << nowStamp() << "\n"
           << "version: " << ApplicationBundle::current().shortVersion.value_or("unknown") << "\n"
           << "os: " << os << "\n"
           << "log_file: " << fileURL().string() << "\n"
           << "log_directory: " << fileURL().parent_path().string() << "\n"
           << "\n"
           << "--- recent log ---\n"
           << recentText(reportTailBytes);
    return report.str();
}

}  // namespace vantorel::shell
