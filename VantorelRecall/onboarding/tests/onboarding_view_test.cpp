// The onboarding window's views and the permission panel over models with scripted replies, drawn
// on the test platform and read back as pixels.
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "vantorel/recall_testing/manual_clock.hpp"
#include "vantorel/onboarding/scripted_permission_provider.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/onboarding/vantorel_onboarding_model.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/recall_testing/eventually.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::onboarding {
namespace {

using recall_client::ModelDownloadProgress;
using recall_client::ModelLibrary;
using recall_client::ModelPack;

QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// Shows the module's `file` over black with its `property` set to `value`, drawn at least once.
void showOver(QQuickView& view, const char* file, const char* property, QObject* value) {
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(Qt::black);
    view.setInitialProperties({{QString::fromUtf8(property), QVariant::fromValue(value)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Onboarding/") + QString::fromUtf8(file)));
    ASSERT_NE(view.rootObject(), nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(recall_testing::settles(view));
}

// 7 % of a download reads as 7 %: the accent fills its start and the rest of the track stays
// dark, where the toolkit's untinted bar drew a light grey track under a grey fill.
TEST(OnboardingView, TheDownloadBarFillsWithTheAccentOnlyAsFarAsTheDownload) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("Vantorel.conf"), QSettings::IniFormat);
    overlay::RecallHotKeyStore hotKeys(settings, overlay::RecallHotKeyStore::defaultStorageKey);
    recall_testing::ManualClock clock;
    auto library = std::make_shared<ModelLibrary>();
    library->packs.push_back({.id = "a", .name = "Pack a", .present = false, .required = true, .expected_bytes = 1000});
    library->download = ModelDownloadProgress{.pack_id = "a", .bytes = 70, .expected_bytes = 1000};
    VantorelOnboardingModelActions models{
        .status = [library]() -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> {
            VantorelOnboardingModelActions::LibraryReply reply = *library;
            co_return reply;
        },
        .download = [](std::vector<std::string>) -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> {
            co_return ModelLibrary{};
        },
        .runtimes = {.modelWorker = true},
    };
    VantorelOnboardingModel model(hotKeys, std::nullopt, std::nullopt, std::move(models),
                                  OnboardingTiming{.sleeper = clock.sleeper()});
    model.advanceFrom(VantorelOnboardingStage::HotKey);
    recall_testing::ManualClock::settle();
    ASSERT_TRUE(model.modelsStage()->showsDownloadBlock());

    QQuickView view;
    showOver(view, "VantorelOnboardingView.qml", "model", &model);
    if (HasFatalFailure()) return;
    auto* bar = findNamed(view.rootObject(), QStringLiteral("modelDownloadBar"));
    ASSERT_NE(bar, nullptr);
    const QImage shot = view.grabWindow();
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        shot.save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("onboarding-download-bar.png")));
    }
    const QPointF origin = bar->mapToScene(QPointF(0, 0));
    const int y = static_cast<int>(origin.y() + bar->height() / 2);
    auto at = [&](double share) { return shot.pixelColor(static_cast<int>(origin.x() + bar->width() * share), y); };
    const QColor filled = at(0.03);
    EXPECT_GT(filled.red(), 200) << "the filled part is not the accent";
    EXPECT_LT(filled.green(), 110);
    for (const double share : {0.2, 0.5, 0.9}) {
        const QColor track = at(share);
        EXPECT_LT(track.lightness(), 70) << "the track at " << share
                                         << " reads as filled: " << track.name().toStdString();
    }
    // The download ends, and with it the model's watch.
    library->download.reset();
    library->packs.front().present = true;
    clock.advance();
    EXPECT_FALSE(model.modelsStage()->isObservingDownloads());
}

// Each stage of the card, from the hot key to the models: every text of it, its buttons' labels
// included, reads at 4.5:1 on what is behind it.
TEST(OnboardingView, EveryStagesTextReadsOnTheCard) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("Vantorel.conf"), QSettings::IniFormat);
    overlay::RecallHotKeyStore hotKeys(settings, overlay::RecallHotKeyStore::defaultStorageKey);
    recall_testing::ManualClock clock;
    const VantorelOnboardingPrivacyActions privacy{
        .excludedRules =
            [](common::ExclusionKind kind) {
                return QStringList{kind == common::ExclusionKind::Application ? QStringLiteral("org.example.Bank")
                                                                              : QStringLiteral("bank.example")};
            },
        .protectedApps = [] { return QSet<QString>(); },
        .refresh = []() -> QCoro::Task<> { co_return; },
        .choosableApps = [] { return QStringList(); },
        .displayName = [](const QString& id) { return id; },
        .iconPath = [](const QString&) { return std::optional<QString>(); },
        .message = [] { return std::optional<QString>(); },
    };
    const VantorelOnboardingCliActions cli{.status = [] { return QStringLiteral("Not installed."); },
                                           .isInstalled = [] { return false; },
                                           .pathExportLine = [] { return QStringLiteral("export PATH=\"$PATH\""); }};
    ModelLibrary library;
    library.packs.push_back({.id = "a", .name = "Pack a", .present = false, .required = true, .expected_bytes = 1000});
    VantorelOnboardingModelActions models{
        .status = [library]() -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> { co_return library; },
        .download = [](std::vector<std::string>) -> QCoro::Task<VantorelOnboardingModelActions::LibraryReply> {
            co_return ModelLibrary{};
        },
        .runtimes = {.modelWorker = true},
    };
    VantorelOnboardingModel model(hotKeys, privacy, cli, std::move(models),
                                  OnboardingTiming{.sleeper = clock.sleeper()});
    QQuickView view;
    showOver(view, "VantorelOnboardingView.qml", "model", &model);
    if (HasFatalFailure()) return;
    const auto illegible = [&] {
        recall_testing::ManualClock::settle();
        EXPECT_TRUE(recall_testing::settles(view));
        return recall_testing::illegibleTexts(view.grabWindow(), *view.rootObject()).join('\n').toStdString();
    };
    EXPECT_EQ(illegible(), "") << "the hot key";
    model.advanceFrom(VantorelOnboardingStage::HotKey);
    EXPECT_EQ(illegible(), "") << "privacy";
    model.advanceFrom(VantorelOnboardingStage::Privacy);
    EXPECT_EQ(illegible(), "") << "the command line";
    model.advanceFrom(VantorelOnboardingStage::Cli);
    EXPECT_EQ(illegible(), "") << "the models";
    clock.advance();
}

// While the desktop is asked for a permission, the panel's progress indicator shows on the panel:
// the toolkit's own indicator drew a few dark pixels on the dark panel, so the wait looked like
// nothing at all.
TEST(PermissionPanelView, TheWaitsIndicatorShowsOnThePanel) {
    QTemporaryDir dir;
    QSettings defaults(dir.filePath("Vantorel.conf"), QSettings::IniFormat);
    ScriptedPermissionProvider provider;
    provider.screenRecording = true;
    provider.accessibility = true;
    provider.holdsMicrophoneAnswer = true;
    shell::NotificationBus bus;
    SystemPermissionCoordinator coordinator(
        provider, defaults, [] { return true; }, bus);
    auto request = coordinator.requestInitialPermissionsOnce();
    ASSERT_TRUE(coordinator.isRequesting());

    QQuickView view;
    view.resize(900, 700);
    showOver(view, "PermissionPanel.qml", "coordinator", &coordinator);
    if (HasFatalFailure()) return;
    auto* indicator = findNamed(view.rootObject(), QStringLiteral("permissionRequestIndicator"));
    ASSERT_NE(indicator, nullptr);
    ASSERT_TRUE(indicator->isVisible());
    const QImage shot = view.grabWindow();
    const QRectF box = indicator->mapRectToScene(indicator->boundingRect());
    const QColor surface = shot.pixelColor(static_cast<int>(box.left()) - 3, static_cast<int>(box.center().y()));
    double brightest = 0;
    for (int y = static_cast<int>(box.top()); y < static_cast<int>(box.bottom()); ++y) {
        for (int x = static_cast<int>(box.left()); x < static_cast<int>(box.right()); ++x) {
            brightest = std::max(brightest, recall_testing::contrastRatio(shot.pixelColor(x, y), surface));
        }
    }
    EXPECT_GE(brightest, 3.0) << "the indicator does not show on " << surface.name().toStdString();

    provider.answerMicrophone(true);
    QCoro::waitFor(std::move(request));
    EXPECT_FALSE(coordinator.isRequesting());
}

}  // namespace
}  // namespace vantorel::onboarding
