// The settings window over the real model and vantoreld: every page shows without a QML warning
// or a symbol missing from the chrome's set, with every text legible, and names its controls. With
// VANTOREL_SCREENSHOT_DIR set, each page is saved there as a PNG.
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "support/settings_model_test_environment.hpp"
#include "support/stalling_pack_daemon.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/settings_page.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/recall_testing/eventually.hpp"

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

// A private keyring, configuration folder and vantoreld for one test.
struct SettingsDaemon {
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    std::filesystem::path socket = root.path() / "run" / "vantorel.sock";
    std::optional<test_support::DaemonProcess> daemon;
    SettingsDaemon() {
        ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        daemon.emplace(socket, root.path() / "data");
    }
};

// The page the view is asked to show, and the page it shows.
void setPage(QQuickView& view, VantorelSettingsPage page) {
    view.rootObject()->setProperty("page", static_cast<int>(page));
}
VantorelSettingsPage shownPage(QQuickView& view) {
    return static_cast<VantorelSettingsPage>(view.rootObject()->property("shownPage").toInt());
}

// The settings view in `view` with `properties`, shown at the window's size and exposed.
void showSettingsView(QQuickView& view, const QVariantMap& properties) {
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setInitialProperties(properties);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Settings/VantorelSettingsView.qml")));
    ASSERT_NE(view.rootObject(), nullptr);
    view.resize(820, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

TEST(SettingsViewPages, EveryPageShowsOverTheDaemonWithoutAWarning) {
    SettingsDaemon running;
    const auto& root = running.root;
    const auto& socket = running.socket;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();

    SettingsModelEnvironment environment = testing::environmentUnder(root.path(), socket.string());
    environment.useDesktopApplications(std::make_shared<const DesktopApplications>(DesktopApplications::load(
        common::Locations::of(common::Environment::of_this_process()).data_search_folders())));
    VantorelSettingsModel model(environment);
    QCoro::waitFor(model.refreshTask());
    QCoro::waitFor(model.general()->excludeTask(common::ExclusionKind::WebDomain, QStringLiteral("bank.example")));
    model.advanced()->unlockDeveloperOptions();
    model.advanced()->setDeveloperOptionsEnabled(true);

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
    using Page = VantorelSettingsPage;
    const std::pair<Page, const char*> pages[] = {{Page::General, "general"},
                                                  {Page::Models, "models"},
                                                  {Page::Advanced, "advanced"},
                                                  {Page::Developer, "developer"},
                                                  {Page::Diagnostics, "diagnostics"}};
    for (const auto& [page, name] : pages) {
        setPage(view, page);
        ASSERT_TRUE(recall_testing::settles(view)) << name;
        EXPECT_EQ(shownPage(view), page) << name;
        const QImage shot = view.grabWindow();
        EXPECT_EQ(recall_testing::illegibleTexts(shot, *view.rootObject()).join('\n').toStdString(), "") << name;
        if (shots) shot.save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("settings-%1.png").arg(name)));
    }
    // Switching developer options off while their page is shown lands on Advanced, for good.
    setPage(view, Page::Developer);
    model.advanced()->setDeveloperOptionsEnabled(false);
    EXPECT_EQ(view.rootObject()->property("page").toInt(), static_cast<int>(Page::Advanced));
    model.advanced()->setDeveloperOptionsEnabled(true);
    EXPECT_EQ(shownPage(view), Page::Advanced);
    // The long pages whole, and the other assistant panels.
    view.resize(820, 1500);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QDir dir(QString::fromUtf8(shots ? shots : ""));
    setPage(view, Page::General);
    ASSERT_TRUE(recall_testing::settles(view));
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
    EXPECT_EQ(recall_testing::illegibleTexts(view.grabWindow(), *view.rootObject()).join('\n').toStdString(), "");
    setPage(view, Page::Models);
    ASSERT_TRUE(recall_testing::settles(view));
    EXPECT_EQ(recall_testing::illegibleTexts(view.grabWindow(), *view.rootObject()).join('\n').toStdString(), "");
    if (shots) {
        view.grabWindow().save(dir.filePath(QStringLiteral("settings-models-whole.png")));
        for (const auto* provider : {"ollama", "openai_compatible"}) {
            QCoro::waitFor(model.models()->setLlmProviderTask(QString::fromUtf8(provider)));
            ASSERT_TRUE(recall_testing::settles(view)) << provider;
            view.grabWindow().save(dir.filePath(QStringLiteral("settings-models-%1.png").arg(provider)));
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    qInstallMessageHandler(shownMessages);
    EXPECT_TRUE(missingSymbols.isEmpty()) << missingSymbols.join('\n').toStdString();
}

QQuickItem* findItem(QQuickItem* item, const std::function<bool(QQuickItem*)>& matches) {
    if (matches(item)) return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findItem(child, matches)) return found;
    }
    return nullptr;
}

void clickItem(QQuickView& view, QQuickItem* item) {
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// "Choose App…" opens the one application chooser, which shows each name whole (a menu as wide
// as its button cut them), and the application chosen there is excluded in the daemon.
// Every warning Qt's font code logs while the handler is installed.
QStringList fontWarnings;
void collectFontWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QLatin1String category(context.category ? context.category : "");
    if (type >= QtWarningMsg &&
        (category.startsWith(QLatin1String("qt.text.font")) || category.startsWith(QLatin1String("qt.qpa.fonts")) ||
         text.contains(QLatin1String("font"), Qt::CaseInsensitive)))
        fontWarnings << text;
    shownMessages(type, context, text);
}

// Each language the interface offers is named in its own script; every one of them draws in the
// interface's font or a fallback the system has for its script, never as the empty box, and
// shaping them logs no font warning.
TEST(SettingsViewPages, EveryOfferedLanguageNameDrawsWithoutABoxOrAFontWarning) {
    SettingsDaemon running;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    const auto settings = recall_client::UnixSocketDaemonClient(running.socket.string()).settings();
    ASSERT_TRUE(settings.has_value());
    ASSERT_GT(settings->language_options.size(), 1U);
    fontWarnings.clear();
    shownMessages = qInstallMessageHandler(collectFontWarnings);
    for (const auto& option : settings->language_options) {
        const QString name = QString::fromStdString(option.native_name);
        QTextLayout layout(name, QGuiApplication::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Where no font has the script, Qt draws with its box engine, which has no character map;
        // a font that lacks a character draws its glyph 0.
        QStringList boxed;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont font = run.rawFont();
            if (font.fontTable("cmap").isEmpty()) {
                boxed << QStringLiteral("no font");
            } else if (run.glyphIndexes().contains(0U)) {
                boxed << font.familyName();
            }
        }
        EXPECT_TRUE(boxed.isEmpty()) << option.code << " \"" << option.native_name
                                     << "\" draws boxes: " << boxed.join(", ").toStdString();
    }
    qInstallMessageHandler(shownMessages);
    EXPECT_TRUE(fontWarnings.isEmpty()) << fontWarnings.join('\n').toStdString();
}

TEST(SettingsViewPages, TheApplicationChooserShowsWholeNamesAndExcludesTheChoice) {
    SettingsDaemon running;
    const auto& socket = running.socket;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    SettingsModelEnvironment environment = testing::environmentUnder(running.root.path(), socket.string());
    environment.applications = [] {
        return std::vector<std::pair<std::string, std::string>>{
            {"org.example.TextEditorSettings", "Text Editor Settings"}, {"org.example.Notes", "Notes"}};
    };
    VantorelSettingsModel model(environment);
    QCoro::waitFor(model.refreshTask());

    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showSettingsView(view, {{"model", QVariant::fromValue<QObject*>(&model)}}));
    ASSERT_TRUE(recall_testing::settles(view));
    auto* choose = findItem(view.rootObject(), [](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == QStringLiteral("Choose App\u2026");
    });
    ASSERT_NE(choose, nullptr);
    clickItem(view, choose);
    // The sheet lies in the window's overlay, over the page.
    auto* overlay = findItem(view.contentItem(), [](QQuickItem* item) { return item->inherits("QQuickOverlay"); });
    ASSERT_NE(overlay, nullptr);
    QQuickItem* name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            name = findItem(overlay, [](QQuickItem* item) {
                return item->isVisible() && item->inherits("QQuickText") &&
                       item->property("text").toString() == QStringLiteral("Text Editor Settings");
            });
            return name != nullptr;
        },
        3000))
        << "the chooser does not list the application by its name";
    ASSERT_TRUE(recall_testing::settles(view)) << "the sheet's entrance does not end";
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("settings-choose-app.png")));
    }
    EXPECT_FALSE(name->property("truncated").toBool()) << "the name is cut";
    clickItem(view, name);
    auto* exclude = findItem(overlay, [](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == QStringLiteral("Exclude");
    });
    ASSERT_NE(exclude, nullptr);
    clickItem(view, exclude);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto settings = recall_client::UnixSocketDaemonClient(socket.string()).settings();
            return settings && settings->exclusion_rules.of(common::ExclusionKind::Application) ==
                                   std::vector<std::string>{"org.example.TextEditorSettings"};
        },
        10000))
        << "the chosen application was not excluded";
}

// An endpoint that cannot be reached says why in the status line of either assistant panel, to
// the end of its reason: what the user is to do follows from it.
TEST(SettingsViewPages, AnUnreachableEndpointsReasonIsShownToItsEnd) {
    SettingsDaemon running;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    VantorelSettingsModel model(testing::environmentUnder(running.root.path(), running.socket.string()));
    QCoro::waitFor(model.refreshTask());

    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showSettingsView(view, {{"model", QVariant::fromValue<QObject*>(&model)},
                                                    {"page", static_cast<int>(VantorelSettingsPage::Models)}}));
    // Nothing answers on the daemon's default endpoint here, so each probe fails.
    for (const auto* provider : {"ollama", "openai_compatible"}) {
        SCOPED_TRACE(provider);
        QCoro::waitFor(model.models()->setLlmProviderTask(QString::fromUtf8(provider)));
        QQuickItem* reason = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                reason = findItem(view.rootObject(), [](QQuickItem* item) {
                    return item->isVisible() && item->inherits("QQuickText") &&
                           item->property("text").toString().startsWith(QLatin1String("could not reach"));
                });
                return reason != nullptr;
            },
            10000))
            << "no failed probe shown: " << model.message().toStdString();
        ASSERT_TRUE(recall_testing::settles(view));
        EXPECT_FALSE(reason->property("truncated").toBool()) << reason->property("text").toString().toStdString();
    }
}

// A menu choice or a switch the daemon cannot take (it has gone) leaves the control showing what
// the daemon holds, not what was chosen.
TEST(SettingsViewPages, AChoiceThatFailsShowsTheDaemonsValueAgain) {
    SettingsDaemon running;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    VantorelSettingsModel model(testing::environmentUnder(running.root.path(), running.socket.string()));
    QCoro::waitFor(model.refreshTask());
    ASSERT_TRUE(model.hasSettings()) << model.message().toStdString();

    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showSettingsView(view, {{"model", QVariant::fromValue<QObject*>(&model)}}));
    const auto limitMenu = [&] {
        return findItem(view.rootObject(), [](QQuickItem* item) {
            return item->inherits("QQuickComboBox") && item->property("displayText").toString() == "100 GB";
        });
    };
    QQuickItem* menu = limitMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(recall_client::UnixSocketDaemonClient(running.socket.string()).shutdown().has_value(), true);
    ASSERT_EQ(running.daemon->wait_for_exit().code, 0);

    // By keys, as a user picks: the entry above the current one, 50 GB.
    menu->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Space);
    auto* menuList = menu->property("popup").value<QObject*>();
    ASSERT_NE(menuList, nullptr);
    ASSERT_TRUE(recall_testing::eventually([&] { return menuList->property("opened").toBool(); }))
        << "the menu's list does not open";
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.message().startsWith("Could not reach vantoreld"); }, 10000))
        << model.message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.general()->isUpdatingStorageLimit(); }, 10000));
    ASSERT_TRUE(recall_testing::settles(view));
    EXPECT_EQ(model.general()->storageLimitBytes(), 100'000'000'000.0);
    EXPECT_EQ(menu->property("displayText").toString().toStdString(), "100 GB");

    // So for the audio switch, turned off with Space.
    QQuickItem* audio = findItem(view.rootObject(), [](QQuickItem* item) { return item->inherits("QQuickSwitch"); });
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->property("checked").toBool());
    audio->forceActiveFocus();
    // The save against a stopped daemon can begin and end within one turn of the event loop, so
    // its start is counted by the signal rather than caught by polling.
    QSignalSpy updating(model.general(), &GeneralPageModel::isUpdatingAudioChanged);
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updating.count() >= 2 && !model.general()->isUpdatingAudio(); }, 10000))
        << updating.count();
    ASSERT_TRUE(recall_testing::settles(view));
    EXPECT_TRUE(model.general()->recordAudio());
    EXPECT_TRUE(audio->property("checked").toBool()) << "the switch shows audio off, which the daemon never took";
}

// While the audio choice is being saved (here to a daemon that does not answer for now), the
// spinner beside the switch takes none of the subtitle's room, so its lines stay where they were.
TEST(SettingsViewPages, TheRecordAudioSubtitleKeepsItsRoomWhileTheChoiceIsSaved) {
    SettingsDaemon running;
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    VantorelSettingsModel model(testing::environmentUnder(running.root.path(), running.socket.string()));
    QCoro::waitFor(model.refreshTask());
    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showSettingsView(view, {{"model", QVariant::fromValue<QObject*>(&model)},
                                                    {"page", static_cast<int>(VantorelSettingsPage::General)}}));
    auto* subtitle = findItem(view.rootObject(), [](QQuickItem* item) {
        return item->inherits("QQuickText") &&
               item->property("text").toString().startsWith(QLatin1String("System audio and microphone"));
    });
    ASSERT_NE(subtitle, nullptr);
    ASSERT_TRUE(recall_testing::settles(view));
    const QSizeF resting = subtitle->size();

    auto& general = *model.general();
    ::kill(running.daemon->pid(), SIGSTOP);
    general.setRecordAudio(!general.recordAudio());
    ASSERT_TRUE(general.isUpdatingAudio());
    ASSERT_TRUE(recall_testing::laidOut(view));
    EXPECT_EQ(subtitle->width(), resting.width()) << "the subtitle lost room to the spinner";
    EXPECT_EQ(subtitle->height(), resting.height()) << "the subtitle wrapped anew";
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("settings-audio-saving.png")));
    }
    ::kill(running.daemon->pid(), SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !general.isUpdatingAudio(); }, 20000));
}

// The download queue's rows on the AI Models page offer what their stage allows: a pack being
// fetched pauses and cancels, a paused one resumes and cancels, and the queue goes once the
// resumed pack is in.
TEST(SettingsViewPages, TheDownloadQueueOffersWhatEachStageAllows) {
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    testing::StallingPackDaemon running(root.path());
    ASSERT_TRUE(running.daemon->wait_until_listening()) << running.daemon->error_output();
    running.environment.runtimes.modelWorker = true;
    VantorelSettingsModel model(running.environment);
    QCoro::waitFor(model.refreshTask());

    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showSettingsView(view, {{"model", QVariant::fromValue<QObject*>(&model)},
                                                    {"page", static_cast<int>(VantorelSettingsPage::Models)}}));
    // The visible buttons of the Downloads section (the pack list has a Resume of its own).
    const auto queue = [&] {
        return findItem(view.rootObject(), [](QQuickItem* item) {
            return item->isVisible() && item->property("title").toString() == QStringLiteral("Downloads");
        });
    };
    const auto button = [&](const QString& text) -> QQuickItem* {
        auto* section = queue();
        return section ? findItem(section,
                                  [&](QQuickItem* item) {
                                      return item->isVisible() && item->inherits("QQuickAbstractButton") &&
                                             item->property("text").toString() == text;
                                  })
                       : nullptr;
    };
    const auto shows = [&](std::initializer_list<const char*> shown, std::initializer_list<const char*> hidden) {
        return QTest::qWaitFor(
            [&] {
                return std::ranges::all_of(shown, [&](const char* t) { return button(t) && button(t)->isEnabled(); }) &&
                       std::ranges::none_of(hidden, [&](const char* t) { return button(t) != nullptr; });
            },
            10000);
    };
    // What the queue offers, for a failure's message.
    const auto offered = [&] {
        QStringList texts;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->isVisible() && item->inherits("QQuickAbstractButton")) texts << item->property("text").toString();
            for (auto* child : item->childItems()) collect(child);
        };
        if (auto* section = queue()) collect(section);
        return texts.join(", ").toStdString();
    };
    const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR");

    QCoro::waitFor(model.models()->downloadTask("embedding"));
    ASSERT_TRUE(running.hub.wait_for_stall()) << running.daemon->error_output();
    ASSERT_TRUE(shows({"Pause", "Cancel"}, {"Resume", "Retry", "Dismiss"})) << offered();
    if (shots) view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath("settings-models-downloading.png"));

    running.hub.set_behaviour("o/embed", "main", "e.gguf", test_support::FileBehaviour::Normal);
    clickItem(view, button("Pause"));
    running.hub.release_stall();
    ASSERT_TRUE(shows({"Resume", "Cancel"}, {"Pause", "Retry", "Dismiss"})) << offered();
    if (shots) view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath("settings-models-paused.png"));

    clickItem(view, button("Resume"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue() == nullptr; }, 10000))
        << offered() << " " << model.message().toStdString();
}

}  // namespace
}  // namespace vantorel::settings
