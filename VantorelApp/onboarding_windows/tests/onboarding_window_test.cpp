#include "vantorel/app_onboarding/onboarding_controller.hpp"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(Vantorel_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::app_onboarding {
namespace {

using onboarding::VantorelOnboardingStage;

// The onboarding window on the session's display, over a controller whose daemon cannot be
// reached (the stages show their failure lines) and whose installer does nothing.
class OnboardingWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::RecallHotKeyStore hotKeys{defaults, overlay::RecallHotKeyStore::defaultStorageKey};
    int overlayShows = 0;
    int overlayHides = 0;
    int settingsHides = 0;
    std::unique_ptr<OnboardingController> controller;

    void SetUp() override {
        controller = std::make_unique<OnboardingController>(defaults, QStringList{"Vantorel"});
        controller->setHost({
            .hotKeys = &hotKeys,
            .showOverlay = [this] { ++overlayShows; },
            .hideOverlay = [this] { ++overlayHides; },
            .hideSettings = [this] { ++settingsHides; },
            .reachDaemon = []() -> QCoro::Task<std::expected<std::string, QString>> {
                co_return std::unexpected(QString("vantoreld did not start"));
            },
            .cliStatus = [] { return QStringLiteral("Not installed. Other AI agents cannot call `vantorel` yet."); },
            .cliInstalled = [] { return false; },
            .installCli = []() -> QCoro::Task<std::expected<void, QString>> {
                co_return std::expected<void, QString>{};
            },
        });
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(controller->window(), static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(OnboardingWindowTest, FirstLaunchShowsTheWindowAboveCentreAndEscapeFinishes) {
    controller->showIfNeeded();
    ASSERT_TRUE(controller->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(controller->window()->rootObject());
    const auto area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->window()->opacity() == 1.0; }, 3000));
    const auto frame = controller->window()->geometry();
    EXPECT_EQ(frame.width(), 460);
    EXPECT_NEAR(frame.center().x(), area.center().x(), 2);
    EXPECT_NEAR(frame.center().y(), area.center().y() - 40, 2);
    // Cut to the card's outline, which follows the card as a later stage grows it.
    EXPECT_FALSE(controller->window()->mask().contains(QPoint(1, 1)));
    EXPECT_EQ(controller->window()->mask().boundingRect(), QRect(QPoint(), frame.size()));

    controller->showIfNeeded();  // shown already: nothing new
    bool through = false;
    auto wait = [&]() -> QCoro::Task<> {
        co_await controller->waitUntilFinished();
        through = true;
    };
    auto waiting = wait();
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return through; }, 3000));
    EXPECT_TRUE(controller->isFinished());
    EXPECT_EQ(overlayShows, 1);
    EXPECT_TRUE(defaults.value(OnboardingController::completedKey).toBool());
    controller->finish();
    EXPECT_EQ(overlayShows, 1);
}

TEST_F(OnboardingWindowTest, TheHotKeyPracticeFollowsKeysAndTheHotKeyAdvances) {
    controller->showIfNeeded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    auto* model = controller->model();
    QTest::keyPress(controller->window(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(model->hotKeyStage()->pressedSegments().contains("Shift"));
    QTest::keyRelease(controller->window(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(model->hotKeyStage()->pressedSegments().isEmpty());
    EXPECT_TRUE(model->hotKeyStage()->highlightedSegments().contains("Shift"));

    EXPECT_TRUE(controller->offerHotKeyPress());
    EXPECT_FALSE(controller->offerHotKeyPress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->stage() == VantorelOnboardingStage::Privacy; }, 5000));
    // The daemon could not be reached: the privacy stage says so.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->privacyStage()->messageText() == "vantoreld did not start"; }, 5000));
    press(Qt::Key_Return);
    EXPECT_EQ(model->stage(), VantorelOnboardingStage::Cli);
    press(Qt::Key_Return);
    EXPECT_EQ(model->stage(), VantorelOnboardingStage::Models);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->modelsStage()->messageText() == "vantoreld did not start"; }, 5000));
    controller->finish();
}

TEST_F(OnboardingWindowTest, ReplayBringsAVisibleWindowForwardOrShowsAFreshModel) {
    controller->showIfNeeded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    auto* first = controller->model();
    first->advanceFrom(VantorelOnboardingStage::HotKey);
    controller->replay();
    EXPECT_EQ(controller->model(), first);
    EXPECT_EQ(settingsHides, 0);

    controller->finish();
    controller->replay();
    EXPECT_EQ(settingsHides, 1);
    EXPECT_EQ(overlayHides, 1);
    EXPECT_FALSE(controller->isFinished());
    EXPECT_NE(controller->model(), first);
    EXPECT_EQ(controller->model()->stage(), VantorelOnboardingStage::HotKey);
    EXPECT_TRUE(defaults.value(OnboardingController::completedKey).toBool());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->finish();
}

}  // namespace
}  // namespace vantorel::app_onboarding
