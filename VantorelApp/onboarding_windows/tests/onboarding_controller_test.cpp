#include "vantorel/app_onboarding/onboarding_controller.hpp"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace vantorel::app_onboarding {
namespace {

class OnboardingControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::RecallHotKeyStore hotKeys{defaults, overlay::RecallHotKeyStore::defaultStorageKey};
    int overlayOpenings = 0;

    std::unique_ptr<OnboardingController> makeController(const QStringList& arguments = {"Vantorel"}) {
        auto controller = std::make_unique<OnboardingController>(defaults, arguments);
        controller->setHost({.hotKeys = &hotKeys,
                             .showOverlay = [this] { ++overlayOpenings; },
                             .cliStatus = [] { return QStringLiteral("Not installed."); },
                             .cliInstalled = [] { return false; }});
        return controller;
    }
};

TEST_F(OnboardingControllerTest, TheStoredFlagAndTheLaunchArgumentDecideWhetherTheRunStartsFinished) {
    struct Case {
        QVariant stored;
        QStringList arguments;
        bool finished;
    };
    const Case cases[] = {
        {QVariant(), {"Vantorel"}, false},
        {QVariant(false), {"Vantorel"}, false},
        {QVariant(true), {"Vantorel"}, true},
        {QVariant(true), {"Vantorel", "--onboarding"}, false},
        {QVariant(true), {"Vantorel", "--onboarding=1"}, true},
    };
    for (const auto& c : cases) {
        if (c.stored.isValid())
            defaults.setValue(OnboardingController::completedKey, c.stored);
        else
            defaults.remove(OnboardingController::completedKey);
        EXPECT_EQ(makeController(c.arguments)->isFinished(), c.finished) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(defaults.value(OnboardingController::completedKey), c.stored);
    }
}

TEST_F(OnboardingControllerTest, AFinishedRunLetsWaitersThroughAtOnce) {
    defaults.setValue(OnboardingController::completedKey, true);
    auto controller = makeController();
    bool through = false;
    auto wait = [&]() -> QCoro::Task<> {
        co_await controller->waitUntilFinished();
        through = true;
    };
    auto waiting = wait();
    EXPECT_TRUE(through);  // no event loop turn needed
}

TEST_F(OnboardingControllerTest, FinishReleasesEveryWaiterInArrivalOrderOnceAndWritesTheFlag) {
    auto controller = makeController({"Vantorel", "--onboarding"});
    QStringList order;
    auto waiter = [&](QString name) -> QCoro::Task<> {
        co_await controller->waitUntilFinished();
        order << name;
    };
    auto first = waiter("first");
    auto second = waiter("second");
    auto third = waiter("third");
    EXPECT_TRUE(order.isEmpty());
    controller->finish();
    controller->finish();
    QCoro::waitFor(std::move(third));
    EXPECT_EQ(order, (QStringList{"first", "second", "third"}));
    EXPECT_TRUE(defaults.value(OnboardingController::completedKey).toBool());
    EXPECT_EQ(overlayOpenings, 1);
    ASSERT_NE(controller->model(), nullptr);
    EXPECT_FALSE(controller->model()->modelsStage()->isObservingDownloads());

    auto late = waiter("late");
    EXPECT_EQ(order.last(), "late");
}

}  // namespace
}  // namespace vantorel::app_onboarding
