// The global hot key on X11: a passive grab of the key on the root window, once for each state of
// NumLock and CapsLock so that they do not stop it firing. A grab another client holds comes back
// as BadAccess, which counts as refused. Key events reach it through handleEvent (the program
// installs it as a native event filter on Qt's own connection).
// The grab freezes the keyboard when the hot key fires: the X server queues every key typed after
// it until releaseKeyboard(), so that what the user types while the window the hot key opens is
// still being mapped and focused goes to that window once it has the focus, not to the one that
// had it before. A keyboard nobody releases is released after keyboardHoldLimit by a thread of
// the grab's own, so that a stalled GUI thread cannot keep the whole desktop's keyboard.
// GUI thread only (the thread of the connection's event loop); the limit's thread only lets the
// keyboard go.
#pragma once

#include "vantorel/common/mutex.hpp"
#include "vantorel/overlay/recall_hot_key.hpp"

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QObject>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <thread>
#include <vector>

struct _XCBKeySymbols;

namespace vantorel::app_overlay {

class GlobalHotKeyGrab : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Uses `connection` and its first screen's root; the connection stays the caller's.
    explicit GlobalHotKeyGrab(xcb_connection_t* connection, QObject* parent = nullptr);
    ~GlobalHotKeyGrab() override;

    // Replaces the current grab. A refusal (nothing grabbed) carries the X error code: the
    // server's own (BadAccess when another client holds the key), or for a key this keyboard
    // has no key code for, BadValue, as the server answers a key code outside its range.
    std::expected<void, std::uint8_t> grab(const overlay::RecallHotKey& key);
    void ungrab();
    bool isGrabbed() const { return !keycodes_.empty(); }

    static constexpr std::chrono::milliseconds keyboardHoldLimit{2'000};
    // Lets the keys queued since the hot key's press go on to the window with the focus; nothing
    // when the keyboard is not held.
    void releaseKeyboard();
    bool holdsKeyboard() const;

    // True when the event was the hot key's press (and is consumed); the keyboard is held then.
    bool handleEvent(const xcb_generic_event_t* event);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void activated();

private:
    using Clock = std::chrono::steady_clock;
    void holdKeyboard();
    void releaseHeldKeyboard() REQUIRES(holdLock_);
    void releaseAtTheLimit();

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    _XCBKeySymbols* symbols_ = nullptr;
    std::vector<xcb_keycode_t> keycodes_;
    std::uint16_t modifiers_ = 0;
    mutable common::Mutex holdLock_;
    common::ConditionVariable holdChanged_;
    std::optional<Clock::time_point> holdEnds_ GUARDED_BY(holdLock_);  // while the keyboard is held
    bool stopping_ GUARDED_BY(holdLock_) = false;
    std::thread holdLimit_;  // last: stopped and joined first
};

}  // namespace vantorel::app_overlay
