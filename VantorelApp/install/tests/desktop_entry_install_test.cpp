#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "vantorel/app_install/cli_install.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app_install/desktop_entry_install.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

// The Exec line a launcher splits back into the one path, whatever the path holds.
TEST(DesktopEntry, ExecQuotesThePathAsTheDesktopEntryFormatAsks) {
    const struct {
        std::string path;
        std::string exec;
        std::string tryExec;
    } cases[] = {
        {"/opt/Vantorel/Vantorel", R"(Exec="/opt/Vantorel/Vantorel")", "TryExec=/opt/Vantorel/Vantorel"},
        {"/home/a b/Vantorel", R"(Exec="/home/a b/Vantorel")", "TryExec=/home/a b/Vantorel"},
        {R"(/x/"q"/$HOME/`c`/100%/Vantorel)", R"(Exec="/x/\\"q\\"/\\$HOME/\\`c\\`/100%%/Vantorel")",
         R"(TryExec=/x/"q"/$HOME/`c`/100%/Vantorel)"},
        {R"(/x\y/Vantorel)", R"(Exec="/x\\\\y/Vantorel")", R"(TryExec=/x\\y/Vantorel)"},
    };
    for (const auto& c : cases) {
        const auto text = VantorelDesktopEntry::entryText(c.path);
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.tryExec + "\n"), std::string::npos) << text;
    }
}

// Under a mask that leaves everything open, no other user may replace the launcher entry, its
// icon or the command-line client: the folders made for them are 0755 and the files 0644 (the
// client 0755), the client's record of the daemon's places is private, and a folder that was there
// keeps its mode.
TEST(DesktopEntry, TheFoldersMadeForTheLauncherAndTheClientAreWritableByTheUserAloneWhateverTheMask) {
    namespace fs = std::filesystem;
    const test_support::TempDir home;
    const fs::path share = home.path() / ".local" / "share";
    fs::create_directories(share);
    ::chmod(share.c_str(), 0700);
    const common::Environment environment({{"HOME", home.path().string()}, {"XDG_DATA_HOME", share.string()}});
    const auto locations = common::Locations::of(environment);
    const test_support::ScopedUmask mask(0);

    const auto installed = VantorelDesktopEntry::installNow(locations);
    ASSERT_TRUE(installed) << installed.error();
    const DaemonSupervisor supervisor(SupervisorConfiguration::forThisApplication(environment));
    const auto client =
        VantorelCliInstall::install(environment, VantorelCliInstall::daemonLocations(environment, supervisor));
    ASSERT_TRUE(client) << client.error().description;

    const std::pair<fs::path, mode_t> expected[] = {
        {share, 0700},
        {share / "applications", 0755},
        {share / "icons", 0755},
        {share / "icons/hicolor", 0755},
        {share / "icons/hicolor/256x256", 0755},
        {share / "icons/hicolor/256x256/apps", 0755},
        {VantorelDesktopEntry::entryPath(locations), 0644},
        {VantorelDesktopEntry::iconPath(locations), 0644},
        {home.path() / ".local/bin", 0755},
        {*client, 0755},
        {home.path() / ".config/Vantorel", 0700},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(test_support::mode_of(path), mode) << path;
}

}  // namespace
}  // namespace vantorel::app
