#include "vantorel/onboarding/onboarding_flow.hpp"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "vantorel/recall_testing/manual_clock.hpp"

namespace vantorel::onboarding {
namespace {

using Stage = VantorelOnboardingStage;
using recall_testing::ManualClock;

class OnboardingFlowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::RecallHotKeyStore hotKeys{settings, overlay::RecallHotKeyStore::defaultStorageKey};
    ManualClock clock;
    QStringList domainsAdded;

    std::unique_ptr<VantorelOnboardingModel> makeModel(bool withLaterStages) {
        VantorelOnboardingPrivacyActions privacy{
            .excludedRules = [](common::ExclusionKind) { return QStringList(); },
            .protectedApps = [] { return QSet<QString>(); },
            .refresh = []() -> QCoro::Task<> { co_return; },
            .exclude = [this](common::ExclusionKind kind, QString text) -> QCoro::Task<> {
                if (kind == common::ExclusionKind::WebDomain) domainsAdded << text;
                co_return;
            },
            .message = [] { return std::optional<QString>(); },
        };
        std::optional<VantorelOnboardingCliActions> cli;
        if (withLaterStages) {
            cli = VantorelOnboardingCliActions{.status = [] { return QStringLiteral("Not installed."); },
                                               .isInstalled = [] { return false; }};
        }
        return std::make_unique<VantorelOnboardingModel>(hotKeys, privacy, cli, std::nullopt,
                                                         OnboardingTiming{.sleeper = clock.sleeper()});
    }
    std::unique_ptr<OnboardingFlow> makeFlow(VantorelOnboardingModel& model) {
        auto flow = std::make_unique<OnboardingFlow>();
        flow->setSleeper(clock.sleeper());
        flow->setModel(&model);
        return flow;
    }
    void TearDown() override {
        clock.advance();
        clock.advance();
    }
};

TEST_F(OnboardingFlowTest, APracticePressMovesOnAfterTheWaitUnlessARecordingStartsMeanwhile) {
    auto model = makeModel(true);
    auto flow = makeFlow(*model);
    ASSERT_TRUE(model->hotKeyStage()->registerPractice());
    EXPECT_NE(std::find(clock.requested.begin(), clock.requested.end(), std::chrono::milliseconds(1150)),
              clock.requested.end());
    clock.advance();
    EXPECT_EQ(model->stage(), Stage::Privacy);

    auto other = makeModel(true);
    auto otherFlow = makeFlow(*other);
    ASSERT_TRUE(other->hotKeyStage()->registerPractice());
    hotKeys.beginRecording();
    clock.advance();
    EXPECT_EQ(other->stage(), Stage::HotKey);
    hotKeys.cancelRecording();
}

TEST_F(OnboardingFlowTest, WithoutLaterStagesTheHotKeyStageFinishesAndFinishingHappensOnce) {
    auto model = makeModel(false);
    auto flow = makeFlow(*model);
    QSignalSpy finished(flow.get(), &OnboardingFlow::finished);
    hotKeys.beginRecording();
    flow->continueFromHotKey();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(flow->isClosing());
    EXPECT_FALSE(hotKeys.isRecording());
    flow->finish();
    flow->continueFromHotKey();
    EXPECT_EQ(finished.count(), 1);
    // A late automatic step does nothing after closing.
    model->hotKeyStage()->registerPractice();
    clock.advance();
    EXPECT_EQ(model->stage(), Stage::HotKey);
}

TEST_F(OnboardingFlowTest, TheCliStepEndsOnboardingWithoutModelsAndADomainNeedsText) {
    auto model = makeModel(true);
    auto flow = makeFlow(*model);
    QSignalSpy finished(flow.get(), &OnboardingFlow::finished);
    flow->continueFromCli();
    EXPECT_EQ(finished.count(), 0);  // not on the cli stage yet
    model->advanceFrom(Stage::HotKey);
    EXPECT_FALSE(flow->submitDomain("   "));
    EXPECT_TRUE(flow->submitDomain("  Bank.example/login "));
    clock.settle();
    EXPECT_EQ(domainsAdded, QStringList{"  Bank.example/login "});
    model->advanceFrom(Stage::Privacy);
    flow->continueFromCli();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(OnboardingFlowTest, TheKeyActionTakesEachStageOnAsItsKeyButtonDoesAndNothingOnceClosing) {
    auto model = makeModel(true);
    auto flow = makeFlow(*model);
    QSignalSpy finished(flow.get(), &OnboardingFlow::finished);
    flow->performKeyAction();
    EXPECT_EQ(model->stage(), Stage::Privacy);
    flow->performKeyAction();
    EXPECT_EQ(model->stage(), Stage::Cli);
    ASSERT_TRUE(flow->hasKeyAction());
    flow->performKeyAction();  // no models stage follows
    EXPECT_EQ(finished.count(), 1);
    model->goBack();
    flow->performKeyAction();
    EXPECT_EQ(model->stage(), Stage::Privacy);
    EXPECT_EQ(finished.count(), 1);
}

}  // namespace
}  // namespace vantorel::onboarding
