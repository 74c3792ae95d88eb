// The History window over the real vantoreld: a vault with one slot of moments an hour ago,
// shown through the shared recall store's day summary and summary history.
#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtGui/QAccessible>
#include <QtQml/QQmlListReference>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <chrono>

#include "vantorel/app/history_window_controller.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"
#include "vantorel/summaries/qt/day_summary_document.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_SummariesPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

constexpr std::int64_t slotMs = 600'000;

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto vault = test_support::open_keyring_vault(dataDir());
        slotStart_ = (common::now_ms() - 3'600'000) / slotMs * slotMs;
        auto session = vault->moments().create_session(slotStart_);
        ASSERT_TRUE(session) << session.error().text();
        const std::vector<std::uint8_t> still(16, 0x5A);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(vault->moments().insert(session->id, slotStart_ + 1'000 + i * 5'000, "image/jpeg", still));
        }
        ASSERT_TRUE(vault->moments().end_session(session->id, slotStart_ + 20'000));
        auto raw = test_support::open_keyring_vault_database(dataDir());
        ASSERT_TRUE(
            raw.exec("UPDATE moments SET application_name = 'Editor', bundle_identifier = 'org.example.editor'"));
        daemon_.emplace(socketPath(), dataDir());
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        store_ =
            std::make_unique<overlay::RecallStore>(std::make_shared<UnixSocketDaemonClient>(socketPath().string()));
    }

    std::unique_ptr<HistoryWindowController> controller(std::optional<QString> startFailure = std::nullopt) {
        return std::make_unique<HistoryWindowController>(
            *store_, settings_,
            [this, startFailure]() -> QCoro::Task<std::optional<QString>> {
                ++starts_;
                co_return startFailure;
            },
            screens_.engines);
    }

    static QString shownText(HistoryWindowController& history) {
        return history.panel().history()->textDocument()->textDocument()->toPlainText();
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    // The seeded slot, an hour ago, is today's in this zone (for the test and its daemon) whatever
    // the hour.
    const std::string zone_ = test_support::zone_of_local_noon();
    test_support::ScopedTimeZone localZone_{zone_.c_str()};
    test_support::PrivateKeyringAccount keyringAccount_;
    test_support::TempDir root_;
    // The test's own settings, where the window's frame is kept.
    QSettings settings_{QString::fromStdString((root_.path() / "settings.ini").string()), QSettings::IniFormat};
    std::optional<test_support::DaemonProcess> daemon_;
    std::unique_ptr<overlay::RecallStore> store_;
    shell::NotificationBus bus_;
    recall::ScreenServices screens_{common::Environment::of_this_process(), bus_};
    std::int64_t slotStart_ = 0;
    int starts_ = 0;
};

TEST_F(HistoryWindowTest, ShowsTheStoresDaysAndReusesOneWindow) {
    auto history = controller();
    history->show();
    QQuickWindow* window = history->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Vantorel History"));
    EXPECT_EQ(window->size(), QSize(440, 640));
    EXPECT_EQ(window->minimumSize(), QSize(360, 320));
    // Before the daemon answers, the panel holds the store's current day alone.
    EXPECT_EQ(history->panel().dayCountText(), QStringLiteral("1 day"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText(*history).contains(QStringLiteral("Editor")); }, 10'000))
        << shownText(*history).toStdString();
    EXPECT_EQ(history->panel().dayCountText(), QStringLiteral("1 day"));

    // Escape closes it; closing only hides, and the next show brings the same window back and
    // refreshes again.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "Escape left the History window open";
    history->show();
    EXPECT_EQ(history->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(starts_, 2);
}

// The first menu an item below `from` (itself included) holds.
QObject* findMenu(QQuickItem* from) {
    const QQmlListReference held(from, "data");
    for (qsizetype i = 0; i < held.count(); ++i) {
        if (held.at(i)->inherits("QQuickMenu")) return held.at(i);
    }
    for (QQuickItem* child : from->childItems()) {
        if (QObject* menu = findMenu(child)) return menu;
    }
    return nullptr;
}

// Escape closes an open menu of the window, as it closes any menu, and only then the window.
TEST_F(HistoryWindowTest, EscapeClosesAnOpenMenuBeforeTheWindow) {
    auto history = controller();
    history->show();
    QQuickWindow* window = history->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* menu = findMenu(window->contentItem());
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5'000));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5'000));
    EXPECT_TRUE(window->isVisible()) << "Escape closed the window under its open menu";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HistoryWindowTest, AChosenSlotOpensTheOverlayOnIt) {
    auto history = controller();
    std::vector<QVariant> opened;
    history->openOverlay = [&opened](const QVariant& slot) { opened.push_back(slot); };
    history->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText(*history).contains(QStringLiteral("Editor")); }, 10'000));
    ASSERT_TRUE(history->panel().history()->activateLink(summaries::DaySummaryDocument::slotLink(slotStart_)));
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].value<summaries::DaySlotSummary>().slot_start_ms, slotStart_);
    EXPECT_TRUE(history->window()->isVisible());
}

// The first element below `from` (itself included) of that role whose name starts so.
QAccessibleInterface* findAccessible(QAccessibleInterface* from, QAccessible::Role role, const QString& name) {
    if (!from) return nullptr;
    if (from->role() == role && from->text(QAccessible::Name).startsWith(name)) return from;
    for (int i = 0; i < from->childCount(); ++i) {
        if (auto* found = findAccessible(from->child(i), role, name)) return found;
    }
    return nullptr;
}

TEST_F(HistoryWindowTest, AScreenReaderReadsTheHistoryAndPressesItsSlotLink) {
    auto history = controller();
    std::vector<QVariant> opened;
    history->openOverlay = [&opened](const QVariant& slot) { opened.push_back(slot); };
    history->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText(*history).contains(QStringLiteral("Editor")); }, 10'000));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(history->window());

    auto* text = findAccessible(window, QAccessible::EditableText, QStringLiteral("Summary history"));
    ASSERT_NE(text, nullptr) << "the history is not in the tree";
    ASSERT_NE(text->textInterface(), nullptr);
    EXPECT_TRUE(text->textInterface()->text(0, text->textInterface()->characterCount()).contains("Editor"));
    EXPECT_TRUE(text->state().readOnly);

    // The slot's time is its link; it reads the slot's title line, and lies on the window.
    const auto time =
        QString::fromStdString(summaries::DaySummaryLayout::timeLabel(slotStart_, summaries::TimeZone::current()));
    QAccessibleInterface* link = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (link = findAccessible(window, QAccessible::Link, time + QStringLiteral(", Editor"))); }, 5'000))
        << "no link \"" << time.toStdString() << ", Editor…\"";
    EXPECT_TRUE(window->rect().contains(link->rect())) << link->rect().x() << "," << link->rect().y();
    EXPECT_GT(link->rect().width(), 0);
    ASSERT_NE(link->actionInterface(), nullptr);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].value<summaries::DaySlotSummary>().slot_start_ms, slotStart_);

    // A click on the same link opens the same slot.
    const QPoint at = history->window()->mapFromGlobal(link->rect().center());
    QTest::mouseClick(history->window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2U; }, 3'000)) << "a click on the slot opened nothing";
    EXPECT_EQ(opened[1].value<summaries::DaySlotSummary>().slot_start_ms, slotStart_);
}

TEST_F(HistoryWindowTest, ADaemonThatCannotStartIsTheStoresFailure) {
    auto history = controller(QStringLiteral("vantoreld exited with status 1"));
    history->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store_->failed(); }, 5'000));
    EXPECT_EQ(store_->message(), QStringLiteral("vantoreld exited with status 1"));
}

TEST_F(HistoryWindowTest, TheWindowsFrameIsKeptForTheNextRun) {
    auto first = controller();
    first->show();
    first->window()->setGeometry(QRect(30, 40, 500, 700));
    first->window()->close();
    auto second = controller();
    second->show();
    EXPECT_EQ(second->window()->geometry(), QRect(30, 40, 500, 700));
}

}  // namespace
}  // namespace vantorel::app
