// The root view in a window, and where the keyboard goes: back to where it was when a layer over
// it closes, round the overlay with Tab in the order of the screen, onto the permission panel and
// the failure card that stand in for the recall screen; and the wheel beside a front panel.
#include "root_view_window.hpp"

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>

#include "vantorel/app_accessibility/focus_ring.hpp"

namespace vantorel::app_overlay {
namespace {

using root_view_testing::eventually;
using root_view_testing::FailureCardWindowTest;
using root_view_testing::RootViewWindowTest;

// Every layer over the overlay (the settings, the chat, the captured-context panel, a menu) hands
// the keyboard back as it closes: to the control that had it when the layer opened, or to the
// query field when that control is gone meanwhile.
TEST_F(RootViewWindowTest, ALayerThatClosesGivesTheKeyboardBackToWhereItWas) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(field);
    const auto focusOn = [&](QQuickItem* control) {
        control->forceActiveFocus(Qt::TabFocusReason);
        return control->hasActiveFocus();
    };
    const auto settingsLayer = [&](bool open) { settings_.setPresented(open); };
    const auto chatLayer = [&](bool open) { open ? root_.openChat({}, false) : root_.closeChat(); };
    const auto chatClickedAway = [&](bool open) {
        if (open) {
            root_.openChat({}, false);
        } else {
            QTest::mouseClick(&window_, Qt::LeftButton, {}, QPoint(60, 400));
            eventually([&] { return !root_.isChatPresented(); });
        }
    };
    const auto detailsLayer = [&](bool open) {
        if (open) {
            screen_->details()->toggle();
            // The panel takes the keyboard as a click on it gives it.
            QQuickItem* close = nullptr;
            eventually([&] { return (close = item("detailsClose")) && close->isVisible(); });
            if (close) close->forceActiveFocus(Qt::MouseFocusReason);
        } else {
            screen_->details()->close();
        }
    };
    // The summaries panel's menu, a popup on the window's popup layer.
    QObject* menu = nullptr;
    for (auto* object : window_.rootObject()->findChildren<QObject*>()) {
        if (object->inherits("QQuickMenu")) menu = object;
    }
    ASSERT_TRUE(menu);
    const auto menuLayer = [&](bool open) { QMetaObject::invokeMethod(menu, open ? "open" : "close"); };
    struct Case {
        const char* layer;
        std::function<void(bool)> toggle;
        std::function<QQuickItem*()> opener;
        // What happens to the opener while the layer is up.
        std::function<void()> meanwhile;
        std::function<QQuickItem*()> expected;
    };
    const auto none = [] {};
    const std::vector<Case> cases{
        {"settings from its button", settingsLayer, [&] { return chromeButton("settingsButton"); }, none,
         [&] { return chromeButton("settingsButton"); }},
        {"settings over the details button, which live hides", settingsLayer,
         [&] { return chromeButton("detailsButton"); }, [&] { root_.setLive(true); }, [&] { return field; }},
        {"chat from the query field", chatLayer, [&] { return field; }, none, [&] { return field; }},
        {"chat from its button, closed by a click beside it", chatClickedAway, [&] { return item("openChatButton"); },
         none, [&] { return item("openChatButton"); }},
        {"details from its button", detailsLayer, [&] { return chromeButton("detailsButton"); }, none,
         [&] { return chromeButton("detailsButton"); }},
        {"a menu over the day-summary button", menuLayer, [&] { return chromeButton("daySummaryButton"); }, none,
         [&] { return chromeButton("daySummaryButton"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        if (root_.isLive()) {
            ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
        }
        QQuickItem* opener = c.opener();
        ASSERT_TRUE(opener && focusOn(opener));
        c.toggle(true);
        ASSERT_TRUE(eventually([&] {
            auto* focused = window_.activeFocusItem();
            return focused && focused != opener && focused != window_.contentItem();
        })) << "the layer did not take the keyboard";
        c.meanwhile();
        c.toggle(false);
        QQuickItem* expected = c.expected();
        ASSERT_TRUE(expected);
        EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == expected; }))
            << "the keyboard is on "
            << (window_.activeFocusItem() ? window_.activeFocusItem()->metaObject()->className() : "nothing");
        // A button tabbed to is drawn with the keyboard's ring again.
        if (expected == opener && expected->property("visualFocus").isValid()) {
            EXPECT_TRUE(app::focusedFromKeyboard(*expected));
        }
    }

    // A layer over a layer: the menu gives the keyboard back to the panel it was opened from, and
    // the panel then to its own opener, which a click had focused: no ring.
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    QQuickItem* detailsButton = chromeButton("detailsButton");
    detailsButton->forceActiveFocus(Qt::MouseFocusReason);
    detailsLayer(true);
    QQuickItem* inPanel = window_.activeFocusItem();
    ASSERT_TRUE(inPanel && inPanel->objectName() == QStringLiteral("detailsClose"));
    menuLayer(true);
    ASSERT_TRUE(eventually([&] { return window_.activeFocusItem() != inPanel; }));
    menuLayer(false);
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == inPanel; }));
    detailsLayer(false);
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == detailsButton; }));
    EXPECT_FALSE(app::focusedFromKeyboard(*detailsButton));
}

// The keyboard goes round the overlay as it lies on the screen, top to bottom and left to right:
// the mode button, the query field, the bar's buttons, the header's, the day summary's, then the
// bottom row's, and on round to the mode button, whichever way it goes. Tab inside the field
// switches the mode and stays there; Shift+Tab leaves it for the mode button.
TEST_F(RootViewWindowTest, TabAndShiftTabGoRoundTheOverlayInTheOrderOfTheScreen) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    screen_->daySummary()->toggle();
    QQuickItem* field = item("queryField");
    QQuickItem* mode = item("queryModeButton");
    QQuickItem* summary = item("daySummaryHost");
    ASSERT_TRUE(field && mode && summary);
    ASSERT_TRUE(eventually([&] { return summary->isVisible() && summary->opacity() == 1; }));
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&window_, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        return window_.activeFocusItem();
    };

    // Shift+Tab from the field, round to it again: the whole order, backwards.
    field->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QQuickItem*> order{field};
    for (QQuickItem* at = press(Qt::Key_Backtab); at && at != field && order.size() < 200;
         at = press(Qt::Key_Backtab)) {
        order.insert(order.begin(), at);
    }
    ASSERT_EQ(window_.activeFocusItem(), field) << "Shift+Tab did not come round to the field";
    std::string shown;
    for (const auto* control : order) {
        const QRectF at = sceneRect(*control);
        shown += std::to_string(int(at.x())) + "," + std::to_string(int(at.y())) + " ";
    }
    SCOPED_TRACE("in the Tab order, at: " + shown);
    // Read as a round from the field.
    std::rotate(order.begin(), order.end() - 1, order.end());
    ASSERT_GE(order.size(), 2U);
    EXPECT_EQ(order.back(), mode) << "Shift+Tab from the field did not go to the mode button";

    // Each part's controls come in the screen's order after the field, the mode button last.
    const auto firstIn = [&](const QQuickItem* part) {
        const auto at = std::find_if(order.begin(), order.end(), [&](QQuickItem* control) {
            return control == part || part->isAncestorOf(control);
        });
        return at == order.end() ? -1 : int(at - order.begin());
    };
    const std::pair<const char*, const char*> parts[] = {
        {"clear the query", "clearQueryButton"},
        {"open chat", "openChatButton"},
        {"close", "closeOverlayButton"},
        {"details", "detailsButton"},
        {"settings", "settingsButton"},
        {"the day summary", "daySummaryHost"},
        {"recording", "recordingStatus"},
        {"the day-summary button", "daySummaryButton"},
        {"zoom", "zoomStrip"},
        {"the mode button", "queryModeButton"},
    };
    int previous = 0;
    for (const auto& [what, name] : parts) {
        const QQuickItem* part = item(name);
        ASSERT_TRUE(part) << what;
        const int at = firstIn(part);
        EXPECT_GT(at, previous) << what << " is not in its place in the Tab order";
        previous = std::max(previous, at);
    }

    // Tab goes round the same way: from the zoom's last control to the mode button, then to the
    // field, where it switches the mode and stays.
    order[order.size() - 2]->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(press(Qt::Key_Tab), mode) << "Tab from the bottom row's last control";
    EXPECT_EQ(press(Qt::Key_Tab), field) << "Tab from the mode button";
    const auto before = root_.queryMode();
    EXPECT_EQ(press(Qt::Key_Tab), field);
    EXPECT_NE(root_.queryMode(), before) << "Tab in the field did not switch the mode";
}

// The settings and the chat stand over a dimmed backdrop: the wheel over the backdrop, beside
// the card, moves nothing behind it, as the same wheel with neither up scrubs the timeline.
TEST_F(RootViewWindowTest, TheWheelBesideAFrontPanelLeavesTheTimelineBehindAlone) {
    const QPoint beside(60, 400);
    const auto turnWheel = [&] {
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent wheel(beside, window_.mapToGlobal(beside), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&window_, &wheel);
        }
    };
    const auto staysLive = [&] {
        return recall_testing::holdsThroughout([&] { return root_.isLive(); }, std::chrono::milliseconds(300));
    };
    ASSERT_TRUE(root_.isLive());
    turnWheel();
    ASSERT_TRUE(eventually([&] { return !root_.isLive(); })) << "the wheel over the bare screen does not scrub";
    struct Case {
        const char* layer;
        const char* shown;
        std::function<void(bool)> present;
    };
    const Case cases[] = {
        {"settings", "overlaySettingsView", [&](bool open) { settings_.setPresented(open); }},
        {"chat", "chat-window", [&](bool open) { open ? root_.openChat({}, false) : root_.closeChat(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        root_.setLive(true);
        ASSERT_TRUE(eventually([&] { return root_.isLive(); }));
        c.present(true);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(eventually([&] { return (shown = item(c.shown)) && shown->isVisible(); }));
        ASSERT_FALSE(sceneRect(*shown).contains(beside));
        turnWheel();
        EXPECT_TRUE(staysLive()) << "the wheel over the backdrop scrubbed the timeline behind it";
        c.present(false);
        ASSERT_TRUE(eventually([&] { return item(c.shown) == nullptr; }));
    }
}

// The permission panel is a layer as the others are: it takes the keyboard as it shows over the
// screen, and once every permission is granted and it goes, the keyboard goes on to the query
// field, as when the overlay opens.
TEST_F(RootViewWindowTest, ThePermissionPanelHandsTheKeyboardOnAsItGoes) {
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(field);
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    QQuickItem* check = item("checkPermissionsButton");
    ASSERT_TRUE(check);
    ASSERT_TRUE(eventually([&] {
        auto* focused = window_.activeFocusItem();
        return focused && (focused == panel || panel->isAncestorOf(focused));
    })) << "the panel did not take the keyboard";
    // Tabbed to (the overlay's own Tab goes round the panel's controls).
    check->forceActiveFocus(Qt::TabFocusReason);

    permissionSource_.accessibility = true;
    QTest::keyClick(&window_, Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return item("permissionPanel") == nullptr; }));
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == field; }))
        << "the keyboard is on "
        << (window_.activeFocusItem() ? window_.activeFocusItem()->metaObject()->className() : "nothing");
}

// While a permission is missing the panel is the overlay's front layer. Its first control has the
// keyboard, drawn with the ring, as the panel shows and whenever the overlay asks for the keyboard
// again (as it opens); Space presses it. Neither the pointer nor the wheel reaches what lies
// behind: the query bar stays out of reach, and so do the recall screen's buttons and timeline,
// invisible beneath. A control that goes hands the keyboard to the first one left.
TEST_F(RootViewWindowTest, ThePermissionPanelIsTheFrontLayerWithTheKeyboardOnItsFirstControl) {
    QQuickItem* field = item("queryField");
    QQuickItem* settingsButton = chromeButton("settingsButton");
    ASSERT_TRUE(field && settingsButton);
    const QPoint onField = sceneRect(*field).center().toPoint();
    const QPoint onSettingsButton = sceneRect(*settingsButton).center().toPoint();
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    // The screen recording is granted: the first control is the accessibility's "Open Settings".
    // The rows' buttons are the Repeater's, in the item tree alone.
    QQuickItem* openSettings = nullptr;
    const std::function<void(QQuickItem*)> findShown = [&](QQuickItem* under) {
        for (auto* child : under->childItems()) {
            if (child->objectName() == QStringLiteral("openSettingsButton") && child->isVisible()) openSettings = child;
            findShown(child);
        }
    };
    ASSERT_TRUE(eventually([&] {
        findShown(panel);
        return openSettings != nullptr;
    }));
    const auto keyboardOn = [&](QQuickItem* control) {
        return eventually([&] { return window_.activeFocusItem() == control; });
    };
    const auto focusName = [&] {
        auto* focused = window_.activeFocusItem();
        return focused ? focused->metaObject()->className() + std::string(" ") + focused->objectName().toStdString()
                       : std::string("nothing");
    };
    EXPECT_TRUE(keyboardOn(openSettings)) << "as it shows, the keyboard is on " << focusName();
    EXPECT_TRUE(app::focusedFromKeyboard(*openSettings));

    // The overlay opens again with the window's own item holding the keyboard.
    window_.contentItem()->forceActiveFocus();
    root_.focusQuery();
    ASSERT_TRUE(keyboardOn(openSettings)) << "as the overlay opens, the keyboard is on " << focusName();
    EXPECT_TRUE(app::focusedFromKeyboard(*openSettings));
    QTest::keyClick(&window_, Qt::Key_Space);
    EXPECT_TRUE(eventually([&] { return contains(around_, "permission 2"); })) << "Space did not press it";

    QTest::mouseClick(&window_, Qt::LeftButton, {}, onField);
    QTest::mouseClick(&window_, Qt::LeftButton, {}, onSettingsButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->hasActiveFocus()) << "a click reached the query field behind the panel";
    EXPECT_EQ(window_.activeFocusItem(), openSettings);
    EXPECT_FALSE(contains(around_, "show settings")) << "a click reached the recall screen's settings button";

    ASSERT_TRUE(root_.isLive());
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(onField, window_.mapToGlobal(onField), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window_, &wheel);
    }
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return root_.isLive(); }, std::chrono::milliseconds(300)))
        << "the wheel over the panel scrubbed the timeline behind it";

    // Each read of the permissions announces the rows again: a row kept in place keeps its
    // control, so the keyboard stays on the second row's button through reads that change
    // nothing and through one that changes another row (the screen recording, missing now).
    const double accessibilityRow = sceneRect(*openSettings).center().y();
    const QPointer<QQuickItem> accessibilityButton = openSettings;
    permissionSource_.screenRecording = false;
    permissions_.refresh();
    QCoro::waitFor(permissions_.refreshTask());
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.activeFocusItem(), accessibilityButton.data()) << "the keyboard went to " << focusName();

    // A control that goes while it has the keyboard hands it on to the first control left, the
    // screen recording's.
    permissionSource_.accessibility = true;
    permissions_.refresh();
    ASSERT_TRUE(eventually([&] {
        auto* focused = window_.activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("openSettingsButton") &&
               sceneRect(*focused).center().y() < accessibilityRow;
    })) << "the keyboard is on "
        << focusName() << (window_.activeFocusItem() && !window_.activeFocusItem()->isVisible() ? ", hidden" : "");
    EXPECT_TRUE(app::focusedFromKeyboard(*window_.activeFocusItem()));
}

// With nothing recorded and the daemon down, the failure card stands in for the screen and the
// query field has nothing to search: the overlay's request for the keyboard goes to the card's
// "Try Again", drawn as reached from the keyboard, and Space presses it. Tab goes on from there
// to the query bar, whose field still switches Search and Ask with Tab.
TEST_F(FailureCardWindowTest, TryAgainTakesTheKeyboardWhileTheFailureCardShows) {
    QQuickItem* card = nullptr;
    ASSERT_TRUE(eventually([&] { return (card = item("failureView")) && card->isVisible(); }));
    QQuickItem* tryAgain = item("tryAgainButton");
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(tryAgain && field);
    QSignalSpy pressed(tryAgain, SIGNAL(clicked()));
    // The launch stopped at the daemon: the permissions are not read yet.
    ASSERT_FALSE(permissions_.hasRead());

    root_.focusQuery();
    ASSERT_TRUE(eventually([&] { return window_.activeFocusItem() == tryAgain; }))
        << "the keyboard is on "
        << (window_.activeFocusItem() ? window_.activeFocusItem()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(app::focusedFromKeyboard(*tryAgain));
    QTest::keyClick(&window_, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);

    for (int i = 0; i < 4 && window_.activeFocusItem() != field; ++i) QTest::keyClick(&window_, Qt::Key_Tab);
    ASSERT_EQ(window_.activeFocusItem(), field) << "Tab does not reach the query field from the card";
    QTest::keyClick(&window_, Qt::Key_Tab);
    EXPECT_EQ(window_.activeFocusItem(), field);
    EXPECT_EQ(root_.queryMode(), overlay::ImmersiveQueryMode::Ask);

    // The card comes up under the empty field (a start that fails while the overlay is open).
    store_.clearSensitiveState();
    ASSERT_TRUE(eventually([&] { return !card->isVisible(); }));
    field->forceActiveFocus(Qt::TabFocusReason);
    root_.reload();
    ASSERT_TRUE(eventually([&] { return card->isVisible(); }));
    EXPECT_EQ(window_.activeFocusItem(), tryAgain);
    field->forceActiveFocus(Qt::TabFocusReason);

    // Something typed keeps the field's keyboard.
    for (const char key : std::string_view("ledger")) QTest::keyClick(&window_, key);
    ASSERT_EQ(control_.searchQuery(), QStringLiteral("ledger"));
    root_.focusQuery();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.activeFocusItem(), field);
}

}  // namespace
}  // namespace vantorel::app_overlay
