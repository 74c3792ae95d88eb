#include "vantorel/app_supervision/supervisor_paths.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/app_supervision/daemon_child.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

void makeProgram(const fs::path& path, mode_t mode = 0755) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
}

TEST(SupervisorPaths, InstalledAndDevelopmentBuilds) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<fs::path> repositoryRoot;
        SupervisorPaths expected;
    };
    const std::string devSocket = "/c/Vantorel/DevSockets/" + common::development_socket_name("/repo");
    const Case cases[] = {
        {"installed",
         {{"HOME", "/home/u"}},
         std::nullopt,
         {"/home/u/.local/share/Vantorel/vantorel.sock", "/home/u/.local/share/Vantorel",
          "/home/u/.local/share/Vantorel/Models"}},
        {"installed, data home",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}},
         std::nullopt,
         {"/d/Vantorel/vantorel.sock", "/d/Vantorel", "/d/Vantorel/Models"}},
        {"installed, data dir does not move the socket",
         {{"HOME", "/home/u"}, {"VANTOREL_DATA_DIR", "/elsewhere"}},
         std::nullopt,
         {"/home/u/.local/share/Vantorel/vantorel.sock", "/home/u/.local/share/Vantorel",
          "/home/u/.local/share/Vantorel/Models"}},
        {"installed, socket variable",
         {{"HOME", "/home/u"}, {"VANTOREL_SOCKET", "/s.sock"}},
         std::nullopt,
         {"/s.sock", "/home/u/.local/share/Vantorel", "/home/u/.local/share/Vantorel/Models"}},
        {"no home", {}, std::nullopt, {"/run/t/Vantorel/vantorel.sock", "/run/t/Vantorel", "/run/t/Vantorel/Models"}},
        {"development",
         {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}},
         fs::path("/repo"),
         {devSocket, "/repo/.vantorel/v0-data", "/repo/.vantorel/models"}},
        {"development, no home",
         {},
         fs::path("/repo"),
         {"/run/t/Vantorel/vantorel.sock", "/repo/.vantorel/v0-data", "/repo/.vantorel/models"}},
        {"development, socket variable",
         {{"VANTOREL_SOCKET", "/s.sock"}},
         fs::path("/repo"),
         {"/s.sock", "/repo/.vantorel/v0-data", "/repo/.vantorel/models"}},
    };
    for (const auto& c : cases) {
        const auto locations = common::Locations::of(common::Environment(c.environment));
        const auto paths = supervisorPaths(c.environment, locations, c.repositoryRoot, "/run/t");
        EXPECT_EQ(paths.defaultDataDirectory, c.expected.defaultDataDirectory) << c.name;
        EXPECT_EQ(paths.defaultModelDirectory, c.expected.defaultModelDirectory) << c.name;
        EXPECT_EQ(paths.socketPath, c.expected.socketPath) << c.name;
    }
    // A home folder only the password database names holds the installed folders too.
    const auto account = common::Locations::of(common::Environment({}, fs::path("/home/a")));
    EXPECT_EQ(supervisorPaths({}, account, std::nullopt, "/run/t").defaultDataDirectory,
              "/home/a/.local/share/Vantorel");
}

TEST(SupervisorExecutables, OnlyTrustedFilesAndNeverTheCurrentDirectory) {
    TempDir root;
    const auto bundle = root.path() / "bundle";
    const auto repo = root.path() / "repo";
    makeProgram(bundle / "vantoreld");
    makeProgram(repo / "build/bin/VantorelCaptureShim");
    makeProgram(root.path() / "named");
    makeProgram(root.path() / "world-writable", 0757);
    makeProgram(root.path() / "group-writable", 0775);
    makeProgram(root.path() / "not-executable", 0644);
    fs::create_directory(root.path() / "folder");
    // A program in the current directory must not be found.
    makeProgram(root.path() / "cwd/vantorel-native-model-worker");
    const auto previous = fs::current_path();
    fs::current_path(root.path() / "cwd");

    struct Case {
        const char* name;
        HelperProgram program;
        Environment environment;
        std::optional<fs::path> expected;
        std::optional<SupervisorErrorKind> error;
    };
    const auto at = [&](const char* name) { return (root.path() / name).string(); };
    const Case cases[] = {
        {"bundle", kDaemonProgram, {}, bundle / "vantoreld", {}},
        {"variable wins", kDaemonProgram, {{"VANTOREL_DAEMON", at("named")}}, root.path() / "named", {}},
        {"relative variable",
         kDaemonProgram,
         {{"VANTOREL_DAEMON", "named"}},
         {},
         SupervisorErrorKind::unsafeExecutable},
        {"world-writable",
         kDaemonProgram,
         {{"VANTOREL_DAEMON", at("world-writable")}},
         {},
         SupervisorErrorKind::unsafeExecutable},
        {"group-writable",
         kDaemonProgram,
         {{"VANTOREL_DAEMON", at("group-writable")}},
         {},
         SupervisorErrorKind::unsafeExecutable},
        {"not executable",
         kDaemonProgram,
         {{"VANTOREL_DAEMON", at("not-executable")}},
         {},
         SupervisorErrorKind::unsafeExecutable},
        {"a folder", kDaemonProgram, {{"VANTOREL_DAEMON", at("folder")}}, {}, SupervisorErrorKind::unsafeExecutable},
        {"checkout build", kCaptureHelper, {}, repo / "build/bin/VantorelCaptureShim", {}},
        {"not in the current directory", kOcrWorker, {}, {}, SupervisorErrorKind::missingExecutable},
    };
    for (const auto& c : cases) {
        const auto resolved = resolveExecutable(c.program, c.environment, bundle, repo);
        if (c.expected) {
            ASSERT_TRUE(resolved) << c.name << ": " << resolved.error().text();
            EXPECT_EQ(*resolved, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(resolved) << c.name;
            EXPECT_EQ(resolved.error().kind(), *c.error) << c.name;
        }
    }
    EXPECT_EQ(resolveExecutable(kOcrWorker, {}, bundle, repo).error().text(),
              "Vantorel helper is missing: vantorel-native-model-worker");
    fs::current_path(previous);
}

TEST(SupervisorLaunch, TheDaemonEnvironmentHasItsTenEntries) {
    TempDir root;
    const auto bundle = root.path() / "bin";
    for (const char* name :
         {"vantoreld", "VantorelCaptureShim", "vantorel-native-model-worker", "vantorel-mlx-vlm-worker"}) {
        makeProgram(bundle / name);
    }
    const auto models = root.path() / "models";
    fs::create_directories(models / "Qwen3-ASR-1.7B");
    const SupervisorPaths paths{"/s/v.sock", root.path() / "data", models};
    const Environment inherited{{"VANTOREL_SOCKET", "/old.sock"},
                                {"VANTOREL_MODEL_DIR", "/old/models"},
                                {"KEEP", "kept"},
                                {"VANTOREL_EMBEDDING_MODEL", "/mine.gguf"}};
    const auto launch = daemonLaunch(inherited, paths, bundle, std::nullopt, std::string("42"));
    ASSERT_TRUE(launch) << launch.error().text();
    const Environment expected{
        {"KEEP", "kept"},
        {"VANTOREL_SOCKET", "/s/v.sock"},
        {"VANTOREL_DATA_DIR", (root.path() / "data").string()},
        {"VANTOREL_CAPTURE_SHIM", (bundle / "VantorelCaptureShim").string()},
        {"VANTOREL_NATIVE_MODEL_WORKER", (bundle / "vantorel-native-model-worker").string()},
        {"VANTOREL_MODEL_WORKER", (bundle / "vantorel-model-worker").string()},
        {"VANTOREL_MLX_WORKER", (bundle / "vantorel-mlx-vlm-worker").string()},
        {"VANTOREL_MODEL_DIR", models.string()},
        {"VANTOREL_HOST_BUILD", "42"},
        {"VANTOREL_ASR_MODEL", (models / "Qwen3-ASR-1.7B").string()},
        {"VANTOREL_EMBEDDING_MODEL", "/mine.gguf"},
    };
    EXPECT_EQ(launch->environment, expected);
    EXPECT_EQ(launch->executable, bundle / "vantoreld");
    EXPECT_TRUE(launch->speechWorkerMissing);

    // An inherited data folder is kept; no build, no build entry; a missing helper stops it all.
    auto withData = inherited;
    withData["VANTOREL_DATA_DIR"] = "/mine";
    const auto second = daemonLaunch(withData, paths, bundle, std::nullopt, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->environment.at("VANTOREL_DATA_DIR"), "/mine");
    EXPECT_FALSE(second->environment.contains("VANTOREL_HOST_BUILD"));
    fs::remove(bundle / "vantorel-mlx-vlm-worker");
    const auto missing = daemonLaunch(inherited, paths, bundle, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Vantorel helper is missing: vantorel-mlx-vlm-worker");
}

// The text of a dismissed keyring prompt shows on the failure card, whose button reads "Try
// Again", and on the capture-failure banner, whose button reads "Retry": it names neither.
TEST(SupervisorError, ADismissedKeyringPromptSaysHowToBeAskedAgainOnEitherScreen) {
    EXPECT_EQ(SupervisorError::keyringLocked(SupervisorError::Prompt::dismissed).text(),
              "The keyring is locked, so vantoreld cannot read the vault key. Unlock the keyring in your desktop's "
              "passwords manager, or retry to be asked for its password again.");
}

TEST(SupervisorBuildMatch, Rules) {
    struct Case {
        bool development;
        std::optional<std::string> app;
        std::optional<std::string> daemon;
        bool matches;
    };
    const Case cases[] = {
        {true, std::nullopt, std::nullopt, true}, {true, "1", "2", true},   {false, std::nullopt, "1", false},
        {false, "1", std::nullopt, false},        {false, "1", "2", false}, {false, "7", "7", true},
    };
    for (const auto& c : cases) {
        recall_client::DaemonStatus status;
        status.hostBuild = c.daemon;
        EXPECT_EQ(hostBuildMatches(status, c.development, c.app), c.matches);
    }
}

TEST(DaemonOutputBuffer, KeepsTheLastBytesAndSummarisesTheLastEightLines) {
    DaemonOutputBuffer buffer;
    buffer.append(std::string(40000, 'x'));
    EXPECT_EQ(buffer.data().size(), DaemonOutputBuffer::limit);
    DaemonOutputBuffer lines;
    for (int i = 1; i <= 20; ++i) {
        lines.append("  line " + std::to_string(i) + "\t\r\n\n");
    }
    lines.append("u\xe2\x80\xa8v\x0bw\fbad \xff end");
    // Form feed is a break too, so "w" and "bad …" are two lines.
    EXPECT_EQ(lines.summary(), "line 17\nline 18\nline 19\nline 20\nu\nv\nw\nbad \xEF\xBF\xBD end");
}

TEST(DaemonOutputBuffer, ACharacterSplitAcrossReadsIsCarried) {
    struct Case {
        std::string bytes;
        std::size_t complete;
    };
    const Case cases[] = {
        {"abc", 3},           {"ab\xc3", 2},        {"ab\xc3\xa9", 4},        {"\xe2\x82", 0},
        {"a\xe2\x82\xac", 4}, {"a\xf0\x9f\x98", 1}, {"a\xf0\x9f\x98\x80", 5}, {"a\xff", 2},
        {"a\x80", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(completeUtf8Prefix(c.bytes), c.complete) << c.bytes;
    }
}

}  // namespace
}  // namespace vantorel::app
