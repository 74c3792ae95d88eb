// The overlay panel and its controller on the session's X server, over the real vantoreld: the
// panel covers the screen above another client's window, each show and hide pauses and resumes
// capture, a hide that asks for it hands the keyboard back, the keys mean what they should, the
// hot key toggles it, what is typed right after the hot key reaches the panel, and stop() leaves
// nothing up.
#include "vantorel/app_overlay/recall_overlay_controller.hpp"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "vantorel/app_overlay/x11_window_focus.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::app_overlay {
namespace {

// The panel is a real X11 window here, not an offscreen one.
const bool onTheDisplay = [] {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

using recall_testing::eventually;
using recall_testing::holdsThroughout;
// How long a pause that must not be asked for is watched for.
constexpr std::chrono::milliseconds kWatch(300);

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class RecallOverlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(onTheDisplay);
        ASSERT_TRUE(daemon_.wait_until_listening()) << daemon_.error_output();
        // Another application's window that has the keyboard before the overlay opens.
        front_.start(QStringLiteral("xmessage"),
                     {QStringLiteral("-name"), QStringLiteral("vantorel-front"), QStringLiteral("front window")});
        ASSERT_TRUE(eventually([this] {
            frontWindow_ = run(QStringLiteral("xdotool"), {"search", "--classname", "vantorel-front"})
                               .section('\n', 0, 0)
                               .toUInt();
            return frontWindow_ != 0;
        }));
        run(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::number(frontWindow_)});
        ASSERT_TRUE(eventually([this] { return activeX11Window(connection()) == frontWindow_; }));

        controller_.setEnvironment({
            .daemon = std::make_shared<recall_client::UnixSocketDaemonClient>(daemon_.socket_path().string()),
            .hotKeys = &hotKeys_,
            .visibility = &visibility_,
            .settingsPresented = [this] { return settingsPresented_; },
            .hideSettings = [this] { settingsPresented_ = false; },
            .closeInnerView = [this] { return std::exchange(innerViewOpen_, false); },
        });
        controller_.start();
        ASSERT_NE(controller_.panel(), nullptr);
    }

    void TearDown() override {
        controller_.stop();
        front_.terminate();
        front_.waitForFinished(5'000);
    }

    // The daemon's own record of the pause requests, in order.
    QStringList pauses() {
        QStringList found;
        for (const auto& line : QString::fromStdString(daemon_.error_output()).split('\n')) {
            if (line.contains("capture_set_paused: ")) found << line.section("capture_set_paused: ", 1).trimmed();
        }
        return found;
    }

    QString property(const char* name) {
        return run(QStringLiteral("xprop"), {"-id", QString::number(controller_.panel()->winId()), name});
    }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    test_support::DaemonProcess daemon_{root_.path() / "run" / "vantorel.sock", root_.path() / "data"};
    QTemporaryDir settingsDir_;
    QSettings settings_{settingsDir_.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::RecallHotKeyStore hotKeys_{settings_, QStringLiteral("dev.vantorel.hotkey.v1")};
    shell::OverlayVisibility visibility_;
    shell::NotificationBus bus_;
    RecallOverlayController controller_{bus_};
    QProcess front_;
    xcb_window_t frontWindow_ = 0;
    bool settingsPresented_ = false;
    bool innerViewOpen_ = false;
};

TEST_F(RecallOverlayControllerTest, ShowingCoversTheScreenPausesCaptureAndHidingHandsTheKeyboardBack) {
    QSignalSpy opened(&bus_, &shell::NotificationBus::recallDidOpen);
    QSignalSpy hiding(&bus_, &shell::NotificationBus::recallWillHide);
    controller_.show();
    auto* panel = controller_.panel();
    ASSERT_TRUE(eventually([&] { return panel->isExposed() && panel->isActive(); }));
    EXPECT_EQ(panel->geometry(), panel->screen()->geometry());
    EXPECT_TRUE(visibility_.isVisible());
    EXPECT_EQ(opened.count(), 1);
    const auto states = property("_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(states.contains(state)) << state << " in " << states.toStdString();
    }
    // On every desktop (the window manager keeps stickiness as the desktop number, not a state).
    EXPECT_TRUE(property("_NET_WM_DESKTOP").endsWith("= 4294967295")) << property("_NET_WM_DESKTOP").toStdString();
    ASSERT_TRUE(eventually([&] { return pauses().size() == 1; })) << daemon_.error_output();
    EXPECT_EQ(pauses().last(), "paused=true reason=\"overlay\"");

    controller_.hide(true);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(visibility_.isVisible());
    EXPECT_EQ(hiding.count(), 1);
    EXPECT_TRUE(eventually([&] { return activeX11Window(connection()) == frontWindow_; }));
    ASSERT_TRUE(eventually([&] { return pauses().size() == 2; }));
    EXPECT_EQ(pauses().last(), "paused=false reason=\"overlay\"");

    // A quick show and hide leave capture running: the daemon keeps the state asked for last.
    controller_.show();
    controller_.hide(false);
    controller_.show();
    controller_.hide(false);
    ASSERT_TRUE(eventually([&] { return pauses().size() >= 3 && pauses().last().startsWith("paused=false"); }));
    EXPECT_TRUE(holdsThroughout([&] { return pauses().last().startsWith("paused=false"); }, kWatch))
        << pauses().join('\n').toStdString();

    // A new daemon is asked for the pause while the overlay is shown, never while it is hidden,
    // and a hide right after still ends on the resume.
    const auto asked = pauses().size();
    controller_.daemonReplaced();
    EXPECT_TRUE(holdsThroughout([&] { return pauses().size() == asked; }, kWatch)) << pauses().join('\n').toStdString();
    controller_.show();
    ASSERT_TRUE(eventually([&] { return pauses().size() == asked + 1; }));
    controller_.daemonReplaced();
    ASSERT_TRUE(eventually([&] { return pauses().size() == asked + 2; })) << pauses().join('\n').toStdString();
    EXPECT_EQ(pauses().last(), "paused=true reason=\"overlay\"");
    controller_.daemonReplaced();
    controller_.hide(false);
    ASSERT_TRUE(eventually([&] { return pauses().last().startsWith("paused=false"); }));
    EXPECT_TRUE(holdsThroughout([&] { return pauses().last().startsWith("paused=false"); }, kWatch))
        << pauses().join('\n').toStdString();
}

// While the daemon cannot be reached (the keyring stays locked), each opening and closing fails
// to pause: the log says so once, then once that pauses reach it again.
TEST_F(RecallOverlayControllerTest, PausesThatCannotReachTheDaemonAreLoggedOnceUntilOneDoes) {
    shell::VantorelLog::install(root_.path() / "logs");
    const auto socket = daemon_.socket_path();
    daemon_.signal(SIGKILL);
    (void)daemon_.wait_for_exit();
    std::filesystem::remove(socket);
    // Hangs up on each request, or answers it once told to.
    std::atomic<bool> answers = false;
    recall_client::testing::FakeDaemon unreachable(
        [&answers](int fd, const std::string&) {
            if (answers)
                recall_client::testing::write_bytes(fd,
                                                    recall_client::testing::success_line({{"capture_paused", true}}));
        },
        socket.string());
    const auto logged = [](const char* text) {
        const auto log = QString::fromStdString(shell::VantorelLog::recentText(shell::VantorelLog::rotationBytes));
        return log.count(QString::fromLatin1(text));
    };
    const auto toggled = [&](bool show) {
        const auto asked = unreachable.requests().size();
        show ? controller_.show() : controller_.hide(false);
        return eventually([&] { return unreachable.requests().size() == asked + 1; });
    };
    for (int opening = 0; opening < 3; ++opening) {
        ASSERT_TRUE(toggled(true));
        ASSERT_TRUE(toggled(false));
    }
    EXPECT_TRUE(eventually([&] { return logged("Could not reach vantoreld") == 1; }));
    answers = true;
    ASSERT_TRUE(toggled(true));
    EXPECT_TRUE(eventually([&] { return logged("capture pauses reach vantoreld again") == 1; }));
    answers = false;
    ASSERT_TRUE(toggled(false));
    EXPECT_TRUE(eventually([&] { return logged("Could not reach vantoreld") == 2; }));
    ASSERT_TRUE(toggled(true));
    ASSERT_TRUE(toggled(false));
    EXPECT_EQ(logged("Could not reach vantoreld"), 2)
        << shell::VantorelLog::recentText(shell::VantorelLog::rotationBytes);
    EXPECT_EQ(logged("capture pauses reach vantoreld again"), 1);
}

TEST_F(RecallOverlayControllerTest, EscapeClosesTheInnermostThingAndTheRecorderKeepsItsKeys) {
    auto* panel = controller_.panel();
    controller_.show();
    ASSERT_TRUE(eventually([&] { return panel->isActive(); }));
    QSignalSpy audio(&bus_, &shell::NotificationBus::recallToggleAudio);
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(audio.count(), 1);

    settingsPresented_ = true;
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(settingsPresented_);
    EXPECT_TRUE(panel->isVisible());

    // What is open inside the view (the chat, the details) closes alone; the next Escape is the
    // overlay's.
    innerViewOpen_ = true;
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(innerViewOpen_);
    EXPECT_TRUE(panel->isVisible());

    hotKeys_.beginRecording();
    QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    hotKeys_.cancelRecording();

    QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(eventually([&] { return activeX11Window(connection()) == frontWindow_; }));
}

// A button reached with Tab is pressed from the keyboard, the chrome's round buttons and any
// other: Space presses it instead of toggling the audio, and Return or Enter press it too. Space
// toggles the audio again once no button has the focus, or one has it from a click.
TEST_F(RecallOverlayControllerTest, AFocusedButtonIsPressedFromTheKeyboard) {
    QTemporaryDir qml;
    QFile view(qml.filePath(QStringLiteral("Buttons.qml")));
    ASSERT_TRUE(view.open(QIODevice::WriteOnly));
    view.write(R"(import QtQuick
import QtQuick.Controls.Basic
import Vantorel.Chrome
FocusScope {
    id: screen
    width: 400; height: 100
    focus: true
    property int roundPresses: 0
    property int buttonPresses: 0
    Item { objectName: "still"; anchors.fill: parent; focus: true }
    Row {
        RecallChromeIconButton { symbol: "gearshape"; help: "Settings"; onClicked: screen.roundPresses++ }
        Button { objectName: "done"; text: "Done"; onClicked: screen.buttonPresses++ }
    }
}
)");
    view.close();
    auto* panel = controller_.panel();
    panel->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    panel->setSource(QUrl::fromLocalFile(view.fileName()));
    auto* screen = panel->rootObject();
    ASSERT_NE(screen, nullptr) << panel->errors().value(0).toString().toStdString();
    controller_.show();
    ASSERT_TRUE(eventually([&] { return panel->isActive(); }));
    QSignalSpy audio(&bus_, &shell::NotificationBus::recallToggleAudio);
    const auto presses = [&] {
        return std::pair{screen->property("roundPresses").toInt(), screen->property("buttonPresses").toInt()};
    };

    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(audio.count(), 1);

    QTest::keyClick(panel, Qt::Key_Tab);
    ASSERT_TRUE(panel->activeFocusItem() && panel->activeFocusItem()->objectName() == QStringLiteral("iconButton"));
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(presses(), std::pair(1, 0));
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::keyClick(panel, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(presses(), std::pair(3, 0));

    // Return held down presses once.
    QTest::keyClick(panel, Qt::Key_Tab);
    ASSERT_EQ(panel->activeFocusItem()->objectName(), QStringLiteral("done"));
    QTest::keyPress(panel, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(panel, &repeat);
    }
    QTest::keyRelease(panel, Qt::Key_Return);
    EXPECT_EQ(presses(), std::pair(3, 1));
    EXPECT_EQ(audio.count(), 1) << "Space on a focused button toggled the audio";

    screen->findChild<QQuickItem*>(QStringLiteral("still"))->forceActiveFocus();
    QTest::keyClick(panel, Qt::Key_Space);
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_EQ(audio.count(), 2);
    EXPECT_EQ(presses(), std::pair(3, 1));

    // A click leaves the button holding the focus, but not the keys: Space is the audio's again.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(presses(), std::pair(4, 1));
    ASSERT_TRUE(panel->activeFocusItem() && panel->activeFocusItem()->objectName() == QStringLiteral("iconButton"));
    QTest::keyClick(panel, Qt::Key_Space);
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_EQ(audio.count(), 3);
    EXPECT_EQ(presses(), std::pair(4, 1));
}

TEST_F(RecallOverlayControllerTest, TheHotKeyTogglesLosingTheKeyboardHidesAndStopLeavesNothingUp) {
    ASSERT_TRUE(controller_.isHotKeyRegistered());
    auto* panel = controller_.panel();
    run(QStringLiteral("xdotool"), {"key", "ctrl+shift+space"});
    ASSERT_TRUE(eventually([&] { return panel->isVisible() && panel->isActive(); }));

    // Another application takes the keyboard: the overlay goes without handing it back.
    run(QStringLiteral("xdotool"), {"windowactivate", QString::number(frontWindow_)});
    EXPECT_TRUE(eventually([&] { return !panel->isVisible(); }));
    EXPECT_FALSE(visibility_.isVisible());

    run(QStringLiteral("xdotool"), {"key", "ctrl+shift+space"});
    ASSERT_TRUE(eventually([&] { return panel->isVisible(); }));
    EXPECT_TRUE(visibility_.isVisible());
    controller_.stop();
    EXPECT_EQ(controller_.panel(), nullptr);
    EXPECT_FALSE(visibility_.isVisible());
    EXPECT_FALSE(controller_.isHotKeyRegistered());
    controller_.show();
    controller_.hide(true);
    EXPECT_FALSE(controller_.isVisible());
}

TEST_F(RecallOverlayControllerTest, AHotKeyAnotherClientHoldsIsLoggedWithTheXErrorCode) {
    // Another client holds Ctrl+Alt+K.
    auto* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto* symbols = xcb_key_symbols_alloc(other);
    auto* codes = xcb_key_symbols_get_keycode(symbols, overlay::keysymForKeyCode(40));
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t k = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    ASSERT_FALSE(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, k,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));

    ::testing::internal::CaptureStderr();
    const bool applied = controller_.hotKeyBindingApply(overlay::RecallHotKey{40, {10}, "K"});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    xcb_disconnect(other);
    EXPECT_FALSE(applied);
    EXPECT_FALSE(controller_.isHotKeyRegistered());
    EXPECT_NE(logged.find("[error] [hotkey] X11 refused Ctrl+Alt+K (status 10)\n"), std::string::npos) << logged;
}

// Keys typed at once after the hot key, before the window manager has given the overlay the
// keyboard, still reach the field that takes the focus on opening (as the query bar does).
TEST_F(RecallOverlayControllerTest, WhatIsTypedRightAfterTheHotKeyLandsInTheFocusedField) {
    ASSERT_TRUE(controller_.isHotKeyRegistered());
    QTemporaryDir qml;
    QFile field(qml.filePath(QStringLiteral("Field.qml")));
    ASSERT_TRUE(field.open(QIODevice::WriteOnly));
    field.write("import QtQuick\nTextInput { width: 300; height: 40 }\n");
    field.close();
    auto* panel = controller_.panel();
    panel->setSource(QUrl::fromLocalFile(field.fileName()));
    auto* input = panel->rootObject();
    ASSERT_NE(input, nullptr);
    QObject::connect(
        &bus_, &shell::NotificationBus::recallDidOpen, input, [input] { input->forceActiveFocus(); },
        Qt::QueuedConnection);

    // One xdotool run: the letters follow the hot key within milliseconds, while this process
    // has not even read the hot key's press.
    run(QStringLiteral("xdotool"), {"key", "ctrl+shift+space", "type", "--delay", "30", "zebra ledger"});
    EXPECT_TRUE(eventually([&] { return input->property("text").toString() == "zebra ledger"; }))
        << input->property("text").toString().toStdString();
    EXPECT_TRUE(panel->isActive());
}

}  // namespace
}  // namespace vantorel::app_overlay
