#include "vantorel/app_supervision/supervisor_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vantorel::app {
namespace {

std::optional<std::string> lookup(const Environment& environment, const std::string& key) {
    const auto found = environment.find(key);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

SupervisorPaths supervisorPaths(const Environment& environment, const common::Locations& locations,
                                const std::optional<std::filesystem::path>& repositoryRoot,
                                const std::filesystem::path& temporaryDirectory) {
    const auto socketOverride = lookup(environment, "VANTOREL_SOCKET");
    const auto data = locations.data_folder().value_or(temporaryDirectory / "Vantorel");
    const auto installedSocket = data / "vantorel.sock";
    if (repositoryRoot) {
        // Without a cache folder the daemon of a build tree takes the installed socket, and so
        // does its application.
        const auto socket = locations.development_socket(*repositoryRoot).value_or(installedSocket);
        return SupervisorPaths{
            .socketPath = socketOverride.value_or(socket.string()),
            .defaultDataDirectory = *repositoryRoot / ".vantorel" / "v0-data",
            .defaultModelDirectory = *repositoryRoot / ".vantorel" / "models",
        };
    }
    return SupervisorPaths{
        .socketPath = socketOverride.value_or(installedSocket.string()),
        .defaultDataDirectory = data,
        .defaultModelDirectory = data / "Models",
    };
}

std::string formattedError(const std::string& headline, const std::string& detail) {
    return detail.empty() ? headline : headline + "\n\n" + detail;
}

SupervisorError SupervisorError::missingExecutable(const std::string& name) {
    return {SupervisorErrorKind::missingExecutable, "Vantorel helper is missing: " + name};
}
SupervisorError SupervisorError::unsafeExecutable(const std::string& variable, const std::string& path) {
    return {SupervisorErrorKind::unsafeExecutable,
            variable + " is not used: " + path +
                " is not an absolute path to a regular executable file of yours that only you can change"};
}
SupervisorError SupervisorError::daemonExited(int status, const std::string& output) {
    return {SupervisorErrorKind::daemonExited,
            formattedError("vantoreld exited during startup (status " + std::to_string(status) + ").", output)};
}
SupervisorError SupervisorError::daemonTimeout(const std::string& output) {
    return {SupervisorErrorKind::daemonTimeout,
            formattedError("vantoreld did not become ready. If the keyring asked for access, allow it and try again.",
                           output)};
}
SupervisorError SupervisorError::daemonUnresponsive(const std::string& socketPath, const std::string& error) {
    return {SupervisorErrorKind::daemonUnresponsive,
            "vantoreld on " + socketPath + " accepts connections but did not answer status: " + error};
}
SupervisorError SupervisorError::socketInTheWay(const std::string& socketPath, const std::string& why) {
    return {SupervisorErrorKind::socketInTheWay, "cannot start vantoreld: " + socketPath + " " + why};
}
SupervisorError SupervisorError::keyringLocked(Prompt prompt) {
    const std::string headline = "The keyring is locked, so vantoreld cannot read the vault key.";
    return {SupervisorErrorKind::keyringLocked,
            prompt == Prompt::open
                ? headline + " Enter your keyring password in the prompt that asks to unlock it."
                : headline +
                      " Unlock the keyring in your desktop's passwords manager, or retry to be asked for its "
                      "password again."};
}
SupervisorError SupervisorError::system(const std::string& what, int error) {
    return {SupervisorErrorKind::system, what + ": " + std::strerror(error)};
}
SupervisorError SupervisorError::cancelled() {
    return {SupervisorErrorKind::cancelled, "cancelled"};
}

bool isTrustedExecutable(const std::filesystem::path& path) {
    struct stat info {};
    return path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(path.c_str(), X_OK) == 0;
}

std::expected<std::filesystem::path, SupervisorError> resolveExecutable(
    const HelperProgram& program, const Environment& environment, const std::filesystem::path& bundleFolder,
    const std::optional<std::filesystem::path>& repositoryRoot) {
    if (const auto named = lookup(environment, program.environmentKey)) {
        if (!isTrustedExecutable(*named)) {
            return std::unexpected(SupervisorError::unsafeExecutable(program.environmentKey, *named));
        }
        return std::filesystem::path(*named);
    }
    if (const auto bundled = bundleFolder / program.name; isTrustedExecutable(bundled)) {
        return bundled;
    }
    if (repositoryRoot) {
        if (const auto built = *repositoryRoot / "build" / "bin" / program.name; isTrustedExecutable(built)) {
            return built;
        }
    }
    return std::unexpected(SupervisorError::missingExecutable(program.name));
}

std::expected<DaemonLaunch, SupervisorError> daemonLaunch(const Environment& inherited, const SupervisorPaths& paths,
                                                          const std::filesystem::path& bundleFolder,
                                                          const std::optional<std::filesystem::path>& repositoryRoot,
                                                          const std::optional<std::string>& hostBuild) {
    DaemonLaunch launch;
    auto daemon = resolveExecutable(kDaemonProgram, inherited, bundleFolder, repositoryRoot);
    if (!daemon) {
        return std::unexpected(daemon.error());
    }
    launch.executable = *daemon;
    launch.environment = inherited;
    auto& environment = launch.environment;
    environment["VANTOREL_SOCKET"] = paths.socketPath;
    if (!environment.contains("VANTOREL_DATA_DIR")) {
        environment["VANTOREL_DATA_DIR"] = paths.defaultDataDirectory.string();
    }
    for (const auto& helper : {kCaptureHelper, kOcrWorker, kSpeechWorker, kMlxWorker}) {
        auto resolved = resolveExecutable(helper, inherited, bundleFolder, repositoryRoot);
        if (!resolved && resolved.error().kind() == SupervisorErrorKind::missingExecutable &&
            helper.name == kSpeechWorker.name) {
            // Not part of this build: the daemon gets the path where it would be, and its speech
            // and embedding jobs fail with the missing-program error.
            launch.speechWorkerMissing = true;
            resolved = bundleFolder / helper.name;
        }
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        environment[helper.environmentKey] = resolved->string();
    }
    environment["VANTOREL_MODEL_DIR"] = paths.defaultModelDirectory.string();
    if (hostBuild) {
        environment["VANTOREL_HOST_BUILD"] = *hostBuild;
    }
    const auto applyModelDefault = [&](const char* key, const char* name) {
        std::error_code ignored;
        const auto candidate = paths.defaultModelDirectory / name;
        if (!environment.contains(key) && std::filesystem::exists(candidate, ignored)) {
            environment[key] = candidate.string();
        }
    };
    applyModelDefault("VANTOREL_ASR_MODEL", "Qwen3-ASR-1.7B");
    applyModelDefault("VANTOREL_EMBEDDING_MODEL", "nomic-embed-text-v1.5.Q4_K_M.gguf");
    return launch;
}

recall_client::BuildRuntimes buildRuntimes(const Environment& environment, const std::filesystem::path& bundleFolder,
                                           const std::optional<std::filesystem::path>& repositoryRoot) {
    return {.modelWorker = resolveExecutable(kSpeechWorker, environment, bundleFolder, repositoryRoot).has_value()};
}

bool hostBuildMatches(const recall_client::DaemonStatus& status, bool developmentBuild,
                      const std::optional<std::string>& hostBuild) {
    if (developmentBuild) {
        return true;
    }
    if (!hostBuild || !status.hostBuild) {
        return false;
    }
    return *hostBuild == *status.hostBuild;
}

}  // namespace vantorel::app
