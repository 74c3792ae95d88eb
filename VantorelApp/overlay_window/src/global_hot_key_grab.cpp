#include "vantorel/app_overlay/global_hot_key_grab.hpp"
#include "vantorel/common/clock.hpp"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace vantorel::app_overlay {
namespace {

using overlay::RecallHotKeyModifiers;

constexpr std::uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t significantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

std::uint16_t x11Modifiers(RecallHotKeyModifiers modifiers) {
    std::uint16_t mask = 0;
    if (modifiers.contains(RecallHotKeyModifiers::command)) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.contains(RecallHotKeyModifiers::shift)) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.contains(RecallHotKeyModifiers::option)) mask |= XCB_MOD_MASK_1;
    if (modifiers.contains(RecallHotKeyModifiers::control)) mask |= XCB_MOD_MASK_4;
    return mask;
}

}  // namespace

GlobalHotKeyGrab::GlobalHotKeyGrab(xcb_connection_t* connection, QObject* parent)
    : QObject(parent), connection_(connection), symbols_(xcb_key_symbols_alloc(connection)) {
    if (const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data) root_ = screen->root;
    holdLimit_ = std::thread([this] { releaseAtTheLimit(); });
}

GlobalHotKeyGrab::~GlobalHotKeyGrab() {
    {
        const common::LockGuard lock(holdLock_);
        stopping_ = true;
    }
    holdChanged_.notify_all();
    holdLimit_.join();
    ungrab();
    xcb_key_symbols_free(symbols_);
}

std::expected<void, std::uint8_t> GlobalHotKeyGrab::grab(const overlay::RecallHotKey& key) {
    ungrab();
    if (root_ == 0) return std::unexpected(XCB_WINDOW);
    const auto keysym = overlay::keysymForKeyCode(key.keyCode);
    xcb_keycode_t* found = keysym == 0 ? nullptr : xcb_key_symbols_get_keycode(symbols_, keysym);
    std::vector<xcb_keycode_t> keycodes;
    for (auto* code = found; code && *code != XCB_NO_SYMBOL; ++code) keycodes.push_back(*code);
    std::free(found);
    if (keycodes.empty()) return std::unexpected(XCB_VALUE);

    modifiers_ = x11Modifiers(key.modifiers);
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto code : keycodes) {
        for (const auto lock : lockVariants) {
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, modifiers_ | lock, code, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_SYNC));
        }
    }
    keycodes_ = std::move(keycodes);
    std::optional<std::uint8_t> refused;
    for (const auto cookie : cookies) {
        if (auto* error = xcb_request_check(connection_, cookie)) {
            if (!refused) refused = error->error_code;
            std::free(error);
        }
    }
    if (!refused) return {};
    ungrab();
    return std::unexpected(*refused);
}

void GlobalHotKeyGrab::ungrab() {
    releaseKeyboard();
    for (const auto code : keycodes_) {
        for (const auto lock : lockVariants) xcb_ungrab_key(connection_, code, root_, modifiers_ | lock);
    }
    if (!keycodes_.empty()) xcb_flush(connection_);
    keycodes_.clear();
}

bool GlobalHotKeyGrab::handleEvent(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS || keycodes_.empty()) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if ((press->state & significantModifiers) != modifiers_) return false;
    for (const auto code : keycodes_) {
        if (code == press->detail) {
            holdKeyboard();
            Q_EMIT activated();
            return true;
        }
    }
    return false;
}

void GlobalHotKeyGrab::holdKeyboard() {
    {
        const common::LockGuard lock(holdLock_);
        holdEnds_ = common::steady_now() + keyboardHoldLimit;
    }
    holdChanged_.notify_all();
}

void GlobalHotKeyGrab::releaseKeyboard() {
    const common::LockGuard lock(holdLock_);
    releaseHeldKeyboard();
}

bool GlobalHotKeyGrab::holdsKeyboard() const {
    const common::LockGuard lock(holdLock_);
    return holdEnds_.has_value();
}

void GlobalHotKeyGrab::releaseHeldKeyboard() {
    if (!holdEnds_) return;
    holdEnds_.reset();
    // The connection takes requests from any thread.
    xcb_allow_events(connection_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void GlobalHotKeyGrab::releaseAtTheLimit() {
    common::UniqueLock lock(holdLock_);
    while (!stopping_) {
        if (!holdEnds_) {
            holdChanged_.wait(lock, [this]() REQUIRES(holdLock_) { return stopping_ || holdEnds_.has_value(); });
        } else {
            const auto ends = *holdEnds_;
            const auto moved = [&]() REQUIRES(holdLock_) { return stopping_ || holdEnds_ != ends; };
            if (!holdChanged_.wait_until(lock, ends, moved)) releaseHeldKeyboard();
        }
    }
}

bool GlobalHotKeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    return handleEvent(static_cast<const xcb_generic_event_t*>(message));
}

}  // namespace vantorel::app_overlay
