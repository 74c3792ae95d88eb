// The services' index of the desktop's applications: empty at first, filled by the launch's read
// off the GUI thread, and seen filled by whoever took it before the read ended.
#include "vantorel/app/vantorel_services.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/recall_testing/private_recording_pause.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

TEST(VantorelServicesTest, TheApplicationsArriveForWhoeverHeldTheIndexBeforeTheyWereRead) {
    test_support::TempDir data;
    std::filesystem::create_directories(data.path() / "applications");
    std::ofstream(data.path() / "applications" / "org.example.Editor.desktop") << "[Desktop Entry]\nName=Editor\n";
    const auto locations = common::Locations::of(common::Environment(
        {{"XDG_DATA_HOME", data.path().string()}, {"XDG_DATA_DIRS", (data.path() / "none").string()}}));
    recall_testing::PrivateRecordingPause userPause;
    shell::BackgroundPool background;
    shell::ClientCallPool calls;
    VantorelServices services(recall_client::UnixSocketDaemonClient((data.path() / "vantorel.sock").string()),
                              userPause.pause, background, calls, locations.data_search_folders());
    const std::shared_ptr<const settings::DesktopApplications> held = services.applications;
    EXPECT_TRUE(held->all().empty()) << "nothing is read on the constructing thread";

    QCoro::waitFor(services.loadApplications());
    ASSERT_EQ(held->all().size(), 1u);
    EXPECT_EQ(held->find("org.example.Editor")->name, "Editor");
}

}  // namespace
}  // namespace vantorel::app
