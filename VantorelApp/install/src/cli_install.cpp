#include "vantorel/app_install/cli_install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app_supervision/supervisor_paths.hpp"
#include "vantorel/cli/cli_installation.hpp"
#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/write_all.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/shell/process_environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app::VantorelCliInstall {
namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> digest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, hash);
    return common::hex_encode(std::span<const std::uint8_t>(hash, sizeof hash));
}

CliInstallError failure(const std::string& what, int error) {
    return {what + ": " + std::strerror(error)};
}

// A status answer is small and quick; a daemon that takes longer is not ready for agents.
constexpr int kStatusDeadlineMs = 10'000;

}  // namespace

std::filesystem::path installDirectory(const common::Environment& environment) {
    return common::Locations::of(environment).home.value_or(std::filesystem::path()) / ".local" / "bin";
}

std::filesystem::path installedPath(const common::Environment& environment) {
    return installDirectory(environment) / "vantorel";
}

cli::CliLocations daemonLocations(const common::Environment& environment, const DaemonSupervisor& supervisor) {
    const auto dataDirectory = environment.absolute_path("VANTOREL_DATA_DIR");
    return cli::CliLocations{
        .socketPath = supervisor.socketPath(),
        .dataDirectory = dataDirectory.value_or(supervisor.defaultDataDirectory()),
        .logDirectory = shell::VantorelLog::directory(environment),
    };
}

std::optional<std::filesystem::path> sourceBinary() {
    const auto& bundle = shell::ApplicationBundle::current();
    if (const auto bundled = bundle.folder / "vantorel"; isTrustedExecutable(bundled)) {
        return bundled;
    }
    if (bundle.repositoryRoot) {
        if (const auto built = *bundle.repositoryRoot / "build" / "bin" / "vantorel"; isTrustedExecutable(built)) {
            return built;
        }
    }
    return std::nullopt;
}

std::expected<std::filesystem::path, CliInstallError> install(const common::Environment& environment,
                                                              const cli::CliLocations& daemon) {
    const auto source = sourceBinary();
    if (!source) {
        return std::unexpected(CliInstallError{
            "Could not find the vantorel CLI binary in the app bundle. Rebuild Vantorel and try again."});
    }
    // Encoded before the copy, so a record that cannot be written leaves the client as it was.
    const auto record = cli::encodeLocations(daemon);
    if (!record) {
        return std::unexpected(CliInstallError{"cannot record where the daemon listens: " + record.error()});
    }
    // A folder on the user's search path: others may read it, never write to it.
    if (auto made = common::create_directories_with_mode(installDirectory(environment), 0755); !made) {
        return std::unexpected(CliInstallError{made.error().text()});
    }
    std::string temporary = (installDirectory(environment) / ".vantorel.XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return std::unexpected(failure("cannot create a file in " + installDirectory(environment).string(), errno));
    }
    const auto abandon = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(failure(what, code));
    };
    std::ifstream in(*source, std::ios::binary);
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::string_view read(chunk, static_cast<std::size_t>(in.gcount()));
        if (const int error = common::write_all(fd, read); error != 0) {
            return abandon("cannot write " + temporary, error);
        }
    }
    if (in.bad()) {
        return abandon("cannot read " + source->string(), EIO);
    }
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        return abandon("cannot finish " + temporary, errno);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), installedPath(environment).c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failure("cannot install " + installedPath(environment).string(), code));
    }
    if (auto recorded = cli::writeLocationsRecord(*record, common::Locations::of(environment)); !recorded) {
        return std::unexpected(CliInstallError{recorded.error()});
    }
    return installedPath(environment);
}

bool isOnPath(const common::Environment& environment) {
    const auto folder = installDirectory(environment).lexically_normal();
    for (const auto& searched : cli::searchPathFolders(environment)) {
        if (searched == folder) return true;
        std::error_code ignored;
        if (std::filesystem::exists(searched / "vantorel", ignored)) return true;
    }
    return false;
}

bool isInstalled(const common::Environment& environment) {
    return isExecutableFile(installedPath(environment));
}

std::string statusSummary(const common::Environment& environment) {
    if (!isInstalled(environment)) {
        return "Not installed. Other AI agents cannot call `vantorel` yet.";
    }
    if (isOnPath(environment)) {
        return "Installed at " + installedPath(environment).string() + " and available on PATH.";
    }
    return "Installed at " + installedPath(environment).string() + ". Add ~/.local/bin to your PATH.";
}

std::expected<void, std::string> answersStatus(const common::Environment& environment) {
    QProcess client;
    client.setProgram(QString::fromStdString(installedPath(environment).string()));
    client.setArguments({QStringLiteral("status")});
    client.setStandardInputFile(QProcess::nullDevice());
    client.setProcessEnvironment(shell::processEnvironment(environment));
    client.start();
    if (!client.waitForStarted(kStatusDeadlineMs)) {
        return std::unexpected("cannot run " + installedPath(environment).string() + ": " +
                               client.errorString().toStdString());
    }
    if (!client.waitForFinished(kStatusDeadlineMs)) {
        client.kill();
        client.waitForFinished(-1);
        return std::unexpected(installedPath(environment).string() + " status did not answer within 10 s");
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        const auto said = QString::fromUtf8(client.readAllStandardError()).trimmed().toStdString();
        return std::unexpected(said.empty() ? installedPath(environment).string() + " status failed" : said);
    }
    return {};
}

void refreshIfStaleNow(const common::Environment& environment, const cli::CliLocations& daemon) {
    if (!isExecutableFile(installedPath(environment))) {
        return;
    }
    const auto source = sourceBinary();
    if (!source) {
        return;
    }
    const auto installed = digest(installedPath(environment));
    const auto fresh = digest(*source);
    if (!installed || !fresh || *installed == *fresh) {
        return;
    }
    if (const auto done = install(environment, daemon); done) {
        shell::VantorelLog::info("refreshed the installed vantorel CLI after an update");
    } else {
        shell::VantorelLog::info("could not refresh the installed vantorel CLI: " + done.error().description);
    }
}

void refreshIfStale(common::Environment environment, cli::CliLocations daemon, QThreadPool& calls) {
    [[maybe_unused]] auto started = QtConcurrent::run(
        &calls,
        [environment = std::move(environment), daemon = std::move(daemon)] { refreshIfStaleNow(environment, daemon); });
}

}  // namespace vantorel::app::VantorelCliInstall
