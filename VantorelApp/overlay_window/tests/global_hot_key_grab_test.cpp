#include "vantorel/app_overlay/global_hot_key_grab.hpp"

#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::app_overlay {
namespace {

using overlay::RecallHotKey;

class GlobalHotKeyGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ours_ = xcb_connect(nullptr, nullptr);
        other_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(ours_)) << "needs the session's X display";
        root_ = xcb_setup_roots_iterator(xcb_get_setup(other_)).data->root;
    }
    void TearDown() override {
        xcb_disconnect(other_);
        xcb_disconnect(ours_);
    }

    // Whether the other client may grab the key with these modifiers, plain and with NumLock on;
    // it lets go again.
    bool otherClientCanGrab(xcb_keycode_t code, std::uint16_t modifiers) {
        bool granted = true;
        for (const std::uint16_t variant : {modifiers, static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_2)}) {
            auto* error = xcb_request_check(other_, xcb_grab_key_checked(other_, 1, root_, variant, code,
                                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                granted = false;
                std::free(error);
            } else {
                xcb_ungrab_key(other_, code, root_, variant);
            }
        }
        xcb_flush(other_);
        return granted;
    }

    // Whether the other client could take the whole keyboard (it cannot while ours is held); it
    // lets go again. Our requests reach the server first.
    bool otherClientCanGrabKeyboard() {
        std::free(xcb_get_input_focus_reply(ours_, xcb_get_input_focus(ours_), nullptr));
        auto* reply = xcb_grab_keyboard_reply(
            other_, xcb_grab_keyboard(other_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (granted) xcb_ungrab_keyboard(other_, XCB_CURRENT_TIME);
        xcb_flush(other_);
        return granted;
    }

    // Types the keys with xdotool and hands our connection's events to the grab until one more
    // activation arrives.
    void pressAndHandle(GlobalHotKeyGrab& grab, QSignalSpy& activated, const char* keys) {
        const auto before = activated.count();
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
        recall_testing::eventually(
            [&] {
                while (auto* event = xcb_poll_for_event(ours_)) {
                    grab.handleEvent(event);
                    std::free(event);
                }
                return activated.count() != before;
            },
            std::chrono::seconds(5));
    }

    xcb_keycode_t keycodeOf(std::uint16_t portableCode) {
        auto* symbols = xcb_key_symbols_alloc(other_);
        auto* codes = xcb_key_symbols_get_keycode(symbols, overlay::keysymForKeyCode(portableCode));
        const auto code = codes ? codes[0] : xcb_keycode_t{0};
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }

    xcb_connection_t* ours_ = nullptr;
    xcb_connection_t* other_ = nullptr;
    xcb_window_t root_ = 0;
};

TEST_F(GlobalHotKeyGrabTest, AKeyAnotherClientHoldsIsRefused) {
    const auto k = keycodeOf(40);
    const std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    ASSERT_FALSE(xcb_request_check(other_, xcb_grab_key_checked(other_, 1, root_, ctrlAlt | XCB_MOD_MASK_2, k,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    GlobalHotKeyGrab grab(ours_);
    const auto refused = grab.grab(RecallHotKey{40, {10}, "K"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), XCB_ACCESS) << "the server's own error code";
    EXPECT_FALSE(grab.isGrabbed());
    // Nothing of the refused grab stays behind.
    xcb_ungrab_key(other_, k, root_, ctrlAlt | XCB_MOD_MASK_2);
    // Both clients' requests have reached the server before the check.
    std::free(xcb_get_input_focus_reply(ours_, xcb_get_input_focus(ours_), nullptr));
    std::free(xcb_get_input_focus_reply(other_, xcb_get_input_focus(other_), nullptr));
    EXPECT_TRUE(otherClientCanGrab(k, ctrlAlt));
    const auto noKey = grab.grab(RecallHotKey{200, {10}, "É"});
    ASSERT_FALSE(noKey) << "a key this keyboard lacks";
    EXPECT_EQ(noKey.error(), XCB_VALUE);
}

TEST_F(GlobalHotKeyGrabTest, TheGrabbedKeyFiresWithNumLockVariantsAndIsReleased) {
    GlobalHotKeyGrab grab(ours_);
    QSignalSpy activated(&grab, &GlobalHotKeyGrab::activated);
    ASSERT_TRUE(grab.grab(RecallHotKey{38, {10}, "J"}));
    const auto j = keycodeOf(38);
    const std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    EXPECT_FALSE(otherClientCanGrab(j, ctrlAlt));

    pressAndHandle(grab, activated, "ctrl+alt+j");
    EXPECT_EQ(activated.count(), 1);

    grab.ungrab();
    EXPECT_FALSE(grab.holdsKeyboard());
    std::free(xcb_get_input_focus_reply(ours_, xcb_get_input_focus(ours_), nullptr));
    EXPECT_TRUE(otherClientCanGrab(j, ctrlAlt));
}

// The keys typed after the hot key wait in the server until the grab lets them go: when asked,
// or at the limit when nobody asks.
TEST_F(GlobalHotKeyGrabTest, TheHotKeyHoldsTheKeyboardUntilReleasedOrForAtMostTheLimit) {
    GlobalHotKeyGrab grab(ours_);
    QSignalSpy activated(&grab, &GlobalHotKeyGrab::activated);
    ASSERT_TRUE(grab.grab(RecallHotKey{38, {10}, "J"}));
    ASSERT_TRUE(otherClientCanGrabKeyboard());

    pressAndHandle(grab, activated, "ctrl+alt+j");
    ASSERT_EQ(activated.count(), 1);
    EXPECT_TRUE(grab.holdsKeyboard());
    EXPECT_FALSE(otherClientCanGrabKeyboard());
    grab.releaseKeyboard();
    EXPECT_FALSE(grab.holdsKeyboard());
    EXPECT_TRUE(otherClientCanGrabKeyboard());

    pressAndHandle(grab, activated, "ctrl+alt+j");
    ASSERT_EQ(activated.count(), 2);
    EXPECT_FALSE(otherClientCanGrabKeyboard());
    // However long this thread, which handles the events, does not come back to them.
    EXPECT_TRUE(test_support::eventually([&] { return !grab.holdsKeyboard(); },
                                         GlobalHotKeyGrab::keyboardHoldLimit + std::chrono::seconds(5)));
    EXPECT_TRUE(otherClientCanGrabKeyboard());
}

}  // namespace
}  // namespace vantorel::app_overlay
