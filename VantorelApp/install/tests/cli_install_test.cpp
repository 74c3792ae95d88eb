#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/app_install/cli_install.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/cli/cli_locations.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vantorel/common/environment.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironment;
using test_support::TempDir;

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The build puts the client beside the test programs as it does beside the application, so the
// source is the one in this program's own folder (the bundled rule, ahead of the checkout's).
TEST(CliInstall, InstallsAtomicallyAndRefreshesOnlyAStaleCopyTheUserInstalled) {
    TempDir home;
    const auto config = home.path() / "config";
    const ScopedEnvironment environment({{"HOME", home.path().c_str()},
                                         {"PATH", "/usr/bin"},
                                         {"XDG_CONFIG_HOME", config.c_str()},
                                         {"VANTOREL_SOCKET", nullptr}});
    // The installer reads them as main would; the installed client, run as a child, inherits them.
    const auto launch = common::Environment::of_this_process();
    const auto source = VantorelCliInstall::sourceBinary();
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, vantorel::test_support::binary_dir() / "tests/vantorel");
    const auto installed = home.path() / ".local/bin/vantorel";
    const DaemonSupervisor supervisor(SupervisorConfiguration::forThisApplication(launch));
    const auto daemon = VantorelCliInstall::daemonLocations(launch, supervisor);

    VantorelCliInstall::refreshIfStaleNow(launch, daemon);
    EXPECT_FALSE(fs::exists(installed)) << "a client the user never installed is installed";
    EXPECT_EQ(VantorelCliInstall::statusSummary(launch), "Not installed. Other AI agents cannot call `vantorel` yet.");

    // A non-executable file there counts as not installed and is replaced.
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "old";
    const auto done = VantorelCliInstall::install(launch, daemon);
    ASSERT_TRUE(done) << done.error().description;
    EXPECT_EQ(bytesOf(installed), bytesOf(*source));
    struct stat info {};
    ::stat(installed.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(VantorelCliInstall::statusSummary(launch),
              "Installed at " + installed.string() + ". Add ~/.local/bin to your PATH.");
    // The copy finds the daemon this application supervises, wherever its socket is.
    EXPECT_EQ(cli::resolveLocations(launch).locations.socketPath, supervisor.socketPath());
    const auto answered = VantorelCliInstall::answersStatus(launch);
    ASSERT_FALSE(answered) << "no daemon listens in this test";
    EXPECT_TRUE(answered.error().starts_with("vantorel: ")) << answered.error();
    // The client runs with the environment the application was handed, not the process's own.
    auto variables = launch.variables();
    variables["VANTOREL_SOCKET"] = (home.path() / "handed-down.sock").string();
    const auto handedDown = VantorelCliInstall::answersStatus(common::Environment(variables, launch.account_home()));
    ASSERT_FALSE(handedDown);
    EXPECT_NE(handedDown.error().find("nothing answers on " + (home.path() / "handed-down.sock").string()),
              std::string::npos)
        << handedDown.error();

    // A copy that differs by one byte is refreshed; nothing else is left in the folder.
    {
        std::fstream file(installed, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x7f');
    }
    VantorelCliInstall::refreshIfStaleNow(launch, daemon);
    EXPECT_EQ(bytesOf(installed), bytesOf(*source));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installed.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// A folder named in bytes that are not UTF-8 is a valid path, but JSON cannot hold it: the
// install says so before it touches anything, and the launch-time refresh logs it.
TEST(CliInstall, ADaemonFolderJsonCannotHoldFailsTheInstallAndLeavesTheCopyAndItsRecord) {
    TempDir home;
    const auto config = home.path() / "config";
    const auto unreadable = home.path() / "data-\xff";
    const ScopedEnvironment environment({{"HOME", home.path().c_str()},
                                         {"PATH", "/usr/bin"},
                                         {"XDG_CONFIG_HOME", config.c_str()},
                                         {"VANTOREL_DATA_DIR", nullptr},
                                         {"VANTOREL_SOCKET", nullptr}});
    const auto launch = common::Environment::of_this_process();
    const DaemonSupervisor supervisor(SupervisorConfiguration::forThisApplication(launch));
    ASSERT_TRUE(VantorelCliInstall::install(launch, VantorelCliInstall::daemonLocations(launch, supervisor)));
    const auto installed = home.path() / ".local/bin/vantorel";
    const auto record = config / "Vantorel/cli.json";
    // A stale copy the refresh would replace.
    std::ofstream(installed, std::ios::trunc) << "old";
    const auto recordBefore = bytesOf(record);

    auto variables = launch.variables();
    variables["VANTOREL_DATA_DIR"] = unreadable.string();
    const common::Environment elsewhere(variables, launch.account_home());
    const auto daemon = VantorelCliInstall::daemonLocations(elsewhere, supervisor);
    ASSERT_EQ(daemon.dataDirectory, unreadable);
    const auto refused = VantorelCliInstall::install(elsewhere, daemon);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "cannot record where the daemon listens: data_directory is not valid UTF-8");
    VantorelCliInstall::refreshIfStaleNow(elsewhere, daemon);
    EXPECT_EQ(bytesOf(installed), "old");
    EXPECT_EQ(bytesOf(record), recordBefore);
}

TEST(CliInstall, PathMatchesTheInstallFolderHoweverItIsWritten) {
    TempDir home;
    TempDir other;
    std::ofstream(other.path() / "vantorel") << "x";
    const auto folder = (home.path() / ".local/bin").string();
    struct Case {
        std::string path;
        bool onPath;
    };
    const Case cases[] = {
        {"/usr/bin", false},
        {"/usr/bin::" + folder, true},
        {"~/.local/bin", true},
        {folder + "/", true},
        {home.path().string() + "/x/../.local/bin", true},
        {other.path().string(), true},
    };
    for (const auto& c : cases) {
        const common::Environment environment({{"HOME", home.path().string()}, {"PATH", c.path}});
        EXPECT_EQ(VantorelCliInstall::isOnPath(environment), c.onPath) << c.path;
    }
}

}  // namespace
}  // namespace vantorel::app
