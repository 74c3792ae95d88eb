#include "vantorel/app_onboarding/linux_permission_provider.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app_onboarding {
namespace {

using onboarding::RequiredPermission;

TEST(SettingsPanelLaunchTest, TheInstalledPanelOpensAtThePermissionsPage) {
    struct Case {
        QStringList installed;
        RequiredPermission permission;
        std::optional<QString> program;
        QString page;
    };
    const Case cases[] = {
        {{"gnome-control-center", "systemsettings"},
         RequiredPermission::Microphone,
         "/usr/bin/gnome-control-center",
         "sound"},
        {{"gnome-control-center"},
         RequiredPermission::Accessibility,
         "/usr/bin/gnome-control-center",
         "universal-access"},
        {{"systemsettings"}, RequiredPermission::Accessibility, "/usr/bin/systemsettings", "kcm_access"},
        {{"gnome-control-center"}, RequiredPermission::ScreenRecording, std::nullopt, {}},
        {{}, RequiredPermission::Microphone, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto launch = settingsPanelLaunch(c.permission, [&](const QString& name) {
            return c.installed.contains(name) ? "/usr/bin/" + name : QString();
        });
        const auto label = c.installed.join(',').toStdString();
        ASSERT_EQ(launch.has_value(), c.program.has_value()) << label;
        if (!launch) continue;
        EXPECT_EQ(launch->program, *c.program) << label;
        EXPECT_EQ(launch->arguments, QStringList{c.page}) << label;
    }
}

// The panel is found on the PATH the application was handed and sees the variables it was
// handed, which this test's own process does not have.
TEST(SettingsPanelLaunchTest, ThePanelRunsWithTheEnvironmentHandedDown) {
    const test_support::TempDir dir;
    const auto seen = dir.path() / "seen";
    const auto panel = dir.path() / "bin" / "gnome-control-center";
    std::filesystem::create_directories(panel.parent_path());
    std::ofstream(panel) << "#!/bin/sh\nprintf '%s %s' \"$VANTOREL_HANDED_DOWN\" \"$1\" > \"${SEEN:?}.part\" && mv "
                            "\"$SEEN.part\" \"$SEEN\"\n";
    ::chmod(panel.c_str(), 0755);
    const common::Environment handedDown(common::Environment::Variables{
        {"PATH", panel.parent_path().string() + ":/usr/bin:/bin"},
        {"VANTOREL_HANDED_DOWN", "yes"},
        {"SEEN", seen.string()},
    });
    LinuxPermissionProvider provider(handedDown, []() -> QCoro::Task<bool> { co_return false; });

    ASSERT_TRUE(provider.openSettings(RequiredPermission::Microphone));
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(seen); }));
    EXPECT_EQ(test_support::read_file(seen), "yes sound");
}

}  // namespace
}  // namespace vantorel::app_onboarding
