#include <QtCore/QSettings>
#include <QtQml/qqmlextensionplugin.h>
#include <QtGui/QScreen>
#include <QtQuick/QQuickItem>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "vantorel/app_install/cli_install.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app/settings_controller.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/settings/settings_page.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::app {
namespace {

// The settings of this application's daemon, which does not run here.
class SettingsController : public ::testing::Test {
protected:
    // The refreshes a show() started end before the model goes.
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller_.model().isRefreshing(); }, 20000));
    }

    const common::Environment environment_ = common::Environment::of_this_process();
    DaemonSupervisor supervisor_{SupervisorConfiguration::forThisApplication(environment_)};
    QSettings settings_{settings::VantorelPreferences::settingsFile()};
    shell::NotificationBus bus_;
    recall::ScreenServices screens_{environment_, bus_};
    VantorelSettingsController controller_{
        environment_,     supervisor_,      std::make_shared<settings::DesktopApplications>(), settings_, bus_,
        screens_.engines, screens_.keyboard};
};

// The window is 820 x 620 where the screen has room for it and the screen's free area where it
// has not (the test platform's screen is 800 wide).
TEST_F(SettingsController, ShowOpensTheWindowOnGeneralAndHideClosesIt) {
    auto& controller = controller_;
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.isPresented());
    EXPECT_TRUE(controller.window()->isVisible());
    const QSize available = controller.window()->screen()->availableSize();
    EXPECT_EQ(controller.window()->size(), QSize(820, 620).boundedTo(available));
    EXPECT_LE(controller.window()->width(), available.width());
    EXPECT_LE(controller.window()->height(), available.height());
    auto* root = controller.window()->rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("model").value<QObject*>(), &controller.model());
    root->setProperty("page", static_cast<int>(settings::VantorelSettingsPage::Diagnostics));

    QMetaObject::invokeMethod(root, "closeRequested");  // the view's Close button
    EXPECT_FALSE(controller.isPresented());
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_FALSE(controller.model().models()->isMonitoringDownloads());

    controller.show();  // opens on General again
    EXPECT_EQ(root->property("page").toInt(), static_cast<int>(settings::VantorelSettingsPage::General));
    controller.hide();
}

TEST_F(SettingsController, ReplayingTheOnboardingClosesTheSettingsFirst) {
    auto& controller = controller_;
    controller.show();
    QSignalSpy replay(&controller, &VantorelSettingsController::onboardingReplayRequested);
    bool hiddenFirst = false;
    const QObject scope;  // ends the connection with the test
    QObject::connect(&controller, &VantorelSettingsController::onboardingReplayRequested, &scope,
                     [&] { hiddenFirst = !controller.isPresented() && !controller.window()->isVisible(); });
    controller.model().replayOnboarding();
    EXPECT_EQ(replay.count(), 1);
    EXPECT_TRUE(hiddenFirst);
}

// The settings' Install CLI goes through the application's installer and reads the client's
// state back.
TEST_F(SettingsController, TheSettingsInstallTheCommandLineClient) {
    test_support::TempDir home;
    const test_support::ScopedEnvironment environment({{"HOME", home.path().c_str()}, {"PATH", "/usr/bin"}});
    // The installer reads them as main would; the installed client, run as a child, inherits them.
    const auto launch = common::Environment::of_this_process();
    VantorelSettingsController controller(launch, supervisor_, std::make_shared<settings::DesktopApplications>(),
                                          settings_, bus_, screens_.engines, screens_.keyboard);
    auto& model = controller.model();
    QCoro::waitFor(model.advanced()->installCliTask());
    const auto installed = VantorelCliInstall::installedPath(launch);
    EXPECT_EQ(model.message().toStdString(),
              "Installed vantorel at " + installed.string() + ". Add ~/.local/bin to your PATH.");
    // Installed, but no daemon answers its status here: not "Ready" for agents.
    EXPECT_FALSE(model.advanced()->cliInstalled());
    EXPECT_EQ(model.advanced()->cliStatus().toStdString(), VantorelCliInstall::statusSummary(launch));
    EXPECT_FALSE(model.advanced()->isInstallingCli());
}

}  // namespace
}  // namespace vantorel::app
