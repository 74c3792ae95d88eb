// The settings window over the real model and vantoreld: every page shows without a QML warning
// or a symbol missing from the chrome's set, and names its controls. With VANTOREL_SCREENSHOT_DIR
// set, each page is saved there as a PNG.
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "support/settings_model_test_environment.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::settings {
namespace {

// A symbol the views name but the chrome does not bundle only logs; the test counts it.
QStringList missingSymbols;
QtMessageHandler shownMessages = nullptr;
void collectMissingSymbols(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("RecallSymbol:"))) missingSymbols << text;
    shownMessages(type, context, text);
}

TEST(SettingsViewPages, EveryPageShowsOverTheDaemonWithoutAWarning) {
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    const auto socket = root.path() / "run" / "vantorel.sock";
    test_support::DaemonProcess daemon(socket, root.path() / "data");
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    SettingsModelEnvironment environment = testing::environmentUnder(root.path(), socket.string());
    environment.useDesktopApplications(
        std::make_shared<const DesktopApplications>(DesktopApplications::loadFromEnvironment()));
    VantorelSettingsModel model(environment);
    QCoro::waitFor(model.refreshTask());
    QCoro::waitFor(model.excludeDomainTask(QStringLiteral("bank.example")));
    model.unlockDeveloperOptions();
    model.setDeveloperOptionsEnabled(true);

    shownMessages = qInstallMessageHandler(collectMissingSymbols);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QStringList warnings;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& error : list) warnings << error.toString();
    });
    QSettings stored((root.path() / "hotkey.ini").c_str(), QSettings::IniFormat);
    overlay::RecallHotKeyStore hotKeys(stored, overlay::RecallHotKeyStore::defaultStorageKey);
    view.setInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"hotKeys", QVariant::fromValue<QObject*>(&hotKeys)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Settings/VantorelSettingsView.qml")));
    ASSERT_NE(view.rootObject(), nullptr) << warnings.join('\n').toStdString();
    view.resize(820, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR");
    for (const auto* page : {"general", "models", "advanced", "developer", "diagnostics"}) {
        view.rootObject()->setProperty("page", QString::fromUtf8(page));
        QTest::qWait(300);
        EXPECT_EQ(view.rootObject()->property("shownPage").toString(), page);
        if (shots)
            view.grabWindow().save(
                QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("settings-%1.png").arg(page)));
    }
    // Switching developer options off while their page is shown lands on Advanced, for good.
    view.rootObject()->setProperty("page", QStringLiteral("developer"));
    model.setDeveloperOptionsEnabled(false);
    EXPECT_EQ(view.rootObject()->property("page").toString(), "advanced");
    model.setDeveloperOptionsEnabled(true);
    EXPECT_EQ(view.rootObject()->property("shownPage").toString(), "advanced");
    // The long pages whole, and the other assistant panels.
    view.resize(820, 1500);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QDir dir(QString::fromUtf8(shots ? shots : ""));
    view.rootObject()->setProperty("page", QStringLiteral("general"));
    QTest::qWait(300);
    // The sidebar's rows, made anew for the longer list, each keep their own place.
    QList<qreal> rowTops;
    std::function<void(QQuickItem*)> collectRows = [&](QQuickItem* item) {
        if (item->objectName().startsWith(QLatin1String("sidebarRow-"))) rowTops << item->y();
        for (auto* child : item->childItems()) collectRows(child);
    };
    collectRows(view.rootObject());
    std::sort(rowTops.begin(), rowTops.end());
    ASSERT_EQ(rowTops.size(), 5);
    EXPECT_TRUE(std::adjacent_find(rowTops.begin(), rowTops.end()) == rowTops.end()) << "sidebar rows overlap";
    if (shots) view.grabWindow().save(dir.filePath(QStringLiteral("settings-general-whole.png")));
    view.rootObject()->setProperty("page", QStringLiteral("models"));
    QTest::qWait(300);
    if (shots) {
        view.grabWindow().save(dir.filePath(QStringLiteral("settings-models-whole.png")));
        for (const auto* provider : {"ollama", "openai_compatible"}) {
            QCoro::waitFor(model.setLlmProviderTask(QString::fromUtf8(provider)));
            QTest::qWait(300);
            view.grabWindow().save(dir.filePath(QStringLiteral("settings-models-%1.png").arg(provider)));
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    qInstallMessageHandler(shownMessages);
    EXPECT_TRUE(missingSymbols.isEmpty()) << missingSymbols.join('\n').toStdString();
}

}  // namespace
}  // namespace vantorel::settings
