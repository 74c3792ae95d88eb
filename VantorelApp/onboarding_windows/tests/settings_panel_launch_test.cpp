#include "vantorel/app_onboarding/linux_permission_provider.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantorel::app_onboarding
