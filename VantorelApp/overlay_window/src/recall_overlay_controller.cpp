#include "vantorel/app_overlay/recall_overlay_controller.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtQuick/QQuickItem>

#include <string>
#include <utility>

#include "vantorel/app_accessibility/focus_ring.hpp"
#include "vantorel/app_onboarding/accessibility_prompt.hpp"
#include "vantorel/app_overlay/front_panel_focus.hpp"
#include "vantorel/app_overlay/x11_window_focus.hpp"
#include "vantorel/chrome/default_button_scope.hpp"
#include "vantorel/chrome/keyboard_return.hpp"
#include "vantorel/chrome/open_popup.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app_overlay {
namespace {

using shell::Notification;
using shell::VantorelLog;

bool isOwnWindow(xcb_window_t window) {
    for (auto* own : QGuiApplication::topLevelWindows()) {
        if (own->handle() && static_cast<xcb_window_t>(own->winId()) == window) return true;
    }
    return false;
}

// The screen under the pointer, else the primary one, else the first.
QScreen* targetScreen() {
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    if (auto* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

}  // namespace

RecallOverlayController::~RecallOverlayController() {
    if (environment_.hotKeys) environment_.hotKeys->setBinding(nullptr);
}

bool RecallOverlayController::isVisible() const {
    return panel_ && panel_->isVisible();
}

void RecallOverlayController::start() {
    if (panel_) return;
    panel_ = std::make_unique<RecallOverlayPanel>();
    if (environment_.installRootView) environment_.installRootView(*panel_);
    connect(panel_.get(), &QWindow::activeChanged, this, [this] {
        if (!panel_) return;
        if (!panel_->isActive()) {
            resignedKeyboard();
        } else {
            // The keys typed since the hot key now reach the panel.
            if (grab_) grab_->releaseKeyboard();
            // A question asked before the overlay opened stays in front of it: the permission
            // panel waits on its answer.
            if (environment_.accessibilityPrompt) environment_.accessibilityPrompt->bringForward();
        }
    });
    registerHotKey();
    // Application-wide, like a local key monitor: Escape also closes the permission guide while
    // another window of the application has the keyboard.
    qApp->installEventFilter(this);
    panel_->hide();
}

void RecallOverlayController::stop() {
    bus_.post(Notification::recallWillHide);
    if (grab_) {
        qApp->removeNativeEventFilter(grab_.get());
        grab_.reset();
    }
    if (environment_.hotKeys) environment_.hotKeys->setBinding(nullptr);
    qApp->removeEventFilter(this);
    if (panel_) {
        panel_->disconnect(this);
        panel_->hide();
        panel_.reset();
    }
    // A quit that stalls after this is not a hang of a visible overlay.
    if (environment_.visibility) environment_.visibility->set(false);
}

void RecallOverlayController::show(const QVariant& slot) {
    if (!panel_) return;
    if (environment_.hidePermissionGuide) environment_.hidePermissionGuide();
    if (auto* connection = applicationX11Connection()) {
        if (const auto active = activeX11Window(connection); active && !isOwnWindow(*active)) previousWindow_ = *active;
    }
    auto* screen = targetScreen();
    const qreal inset = screen ? screen->availableGeometry().top() - screen->geometry().top() : 0;
    topSafeAreaInset_ = inset;
    Q_EMIT topSafeAreaInsetChanged();
    panel_->present(screen);
    // The keyboard goes to the panel itself, so no text field keeps it from an earlier opening.
    if (auto* content = panel_->contentItem()) content->forceActiveFocus(Qt::OtherFocusReason);
    bus_.post(Notification::recallDidOpen, slot);
    if (environment_.visibility) environment_.visibility->set(true);
    Q_EMIT visibilityChanged();
    setCapturePaused(true);
}

void RecallOverlayController::hide(bool returnFocus) {
    if (!panel_ || !panel_->isVisible()) return;
    bus_.post(Notification::recallWillHide);
    const xcb_window_t none = XCB_WINDOW_NONE;
    const xcb_window_t returnTo = returnFocus ? previousWindow_.value_or(none) : none;
    panel_->hide();
    panel_->setOpacity(1);
    if (environment_.visibility) environment_.visibility->set(false);
    Q_EMIT visibilityChanged();
    setCapturePaused(false);
    if (auto* connection = applicationX11Connection(); connection && returnTo != none) {
        activateX11Window(connection, returnTo);
    }
}

void RecallOverlayController::toggle() {
    if (environment_.permissionGuideVisible && environment_.permissionGuideVisible()) {
        environment_.hidePermissionGuide();
        return;
    }
    if (isVisible()) {
        hide(true);
    } else {
        show();
    }
}

void RecallOverlayController::daemonReplaced() {
    if (isVisible()) setCapturePaused(true);
}

void RecallOverlayController::resignedKeyboard() {
    // Windows opened from the settings, and the accessibility prompt, may take the keyboard
    // without closing the overlay.
    if (environment_.settingsPresented && environment_.settingsPresented()) return;
    if (environment_.accessibilityPrompt && environment_.accessibilityPrompt->shown()) return;
    // The desktop can hand the keyboard to a window of ours on its way out (the onboarding,
    // fading out behind the overlay, once a prompt over it closes): no one chose that window,
    // and the panel takes the keyboard back.
    if (const QWindow* focused = QGuiApplication::focusWindow();
        focused && !chrome::KeyboardReturn::mayTake(focused) && isVisible()) {
        panel_->requestActivate();
        return;
    }
    if (isVisible()) hide(false);
}

void RecallOverlayController::setCapturePaused(bool paused) {
    pendingPause_ = paused;
    if (!sendingPause_) sendCapturePauses();
}

QCoro::Task<> RecallOverlayController::sendCapturePauses() {
    const shell::LoadScope scope(*calls_, this);
    sendingPause_ = true;
    while (pendingPause_) {
        const bool paused = *pendingPause_;
        pendingPause_.reset();
        const auto sent = co_await scope.call(
            [](const auto& daemon, bool pause) { return daemon->setCapturePaused(pause, std::string("overlay")); },
            environment_.daemon, paused);
        if (!sent) co_return;
        const auto& reply = *sent;
        if (!reply && !std::exchange(pauseFailing_, true)) {
            VantorelLog::error(
                std::string("capture pause ") + (paused ? "true" : "false") + " failed: " + reply.error().description(),
                "overlay");
        } else if (reply && std::exchange(pauseFailing_, false)) {
            VantorelLog::info("capture pauses reach vantoreld again", "overlay");
        }
    }
    sendingPause_ = false;
}

void RecallOverlayController::registerHotKey() {
    auto* store = environment_.hotKeys;
    if (!store) return;
    store->setBinding(this);
    if (auto* connection = applicationX11Connection()) {
        grab_ = std::make_unique<GlobalHotKeyGrab>(connection);
        qApp->installNativeEventFilter(grab_.get());
        // The press is handled on a later turn, never inside X11's event dispatch.
        connect(
            grab_.get(), &GlobalHotKeyGrab::activated, this,
            [this] {
                if (!environment_.hotKeyTakenAsPractice || !environment_.hotKeyTakenAsPractice()) toggle();
                // The grab holds the keyboard until the overlay it opened has the focus; any other
                // outcome lets the keys go on to where they were going.
                if (grab_ && (!isVisible() || panel_->isActive())) grab_->releaseKeyboard();
            },
            Qt::QueuedConnection);
    }
    if (installHotKey(store->hotKey())) return;
    if (store->isDefault()) return;
    if (installHotKey(overlay::RecallHotKey::defaultKey())) store->restoreDefault();
}

bool RecallOverlayController::installHotKey(const overlay::RecallHotKey& key) {
    if (!grab_) return false;
    if (const auto grabbed = grab_->grab(key); !grabbed) {
        VantorelLog::error(
            "X11 refused " + key.displayString().toStdString() + " (status " + std::to_string(grabbed.error()) + ")",
            "hotkey");
        return false;
    }
    if (environment_.hotKeyRegistered) environment_.hotKeyRegistered(key.displayString());
    return true;
}

void RecallOverlayController::hotKeyBindingSuspend() {
    if (grab_) grab_->ungrab();
}

void RecallOverlayController::hotKeyBindingResume() {
    if (environment_.hotKeys) installHotKey(environment_.hotKeys->hotKey());
}

bool RecallOverlayController::hotKeyBindingApply(const overlay::RecallHotKey& key) {
    return installHotKey(key);
}

bool RecallOverlayController::textInputFocused() const {
    const auto* focused = panel_ ? panel_->activeFocusItem() : nullptr;
    return focused && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"));
}

bool RecallOverlayController::sheetFocused() const {
    return panel_ && chrome::openPopupHasTheKeys(*panel_);
}

// A button clicked keeps the focus the click gave it; only one reached from the keyboard takes
// the keys a button is pressed with.
bool RecallOverlayController::buttonFocused() const {
    const auto* focused = panel_ ? panel_->activeFocusItem() : nullptr;
    return focused && chrome::isButton(*focused) && app::focusedFromKeyboard(*focused);
}

// Return and Enter press the focused button the way Space does; held down, the key presses it
// once.
void RecallOverlayController::pressFocusedButton(const QKeyEvent& key) {
    if (key.isAutoRepeat()) return;
    if (QQuickItem* button = panel_->activeFocusItem()) chrome::pressButtonWithKeyboard(*button);
}

bool RecallOverlayController::eventFilter(QObject* watched, QEvent* event) {
    // While the accessibility prompt is up, the keys are its own, whichever window the desktop
    // handed them to.
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (isKey && panel_ && watched == panel_.get() && environment_.accessibilityPrompt &&
        environment_.accessibilityPrompt->holdKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    // A key press reaches its window first, then the window's items: only the window's is judged.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a Tab looks for a front panel.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    QQuickItem* front = tab && panel_ ? frontPanel(*panel_) : nullptr;
    const OverlayKeyContext context{
        .permissionGuideVisible = environment_.permissionGuideVisible && environment_.permissionGuideVisible(),
        .panelIsKey = panel_ && watched == panel_.get() && panel_->isVisible() && panel_->isActive(),
        .hotKeyRecorderRecording = environment_.hotKeys && environment_.hotKeys->isRecording(),
        .textInputFocused = textInputFocused(),
        .sheetFocused = sheetFocused(),
        .buttonFocused = buttonFocused(),
        .frontPanelOpen = front != nullptr,
    };
    switch (overlayKeyAction(key->key(), key->modifiers(), context)) {
        case OverlayKeyAction::close:
            closeFromKeyboard();
            return true;
        case OverlayKeyAction::openSettings:
            if (environment_.showSettings) environment_.showSettings();
            return true;
        case OverlayKeyAction::toggleAudio:
            bus_.post(Notification::recallToggleAudio);
            return true;
        case OverlayKeyAction::focusNext:
            stepFocusWithin(*front, true);
            return true;
        case OverlayKeyAction::focusPrevious:
            stepFocusWithin(*front, false);
            return true;
        case OverlayKeyAction::pressButton:
            pressFocusedButton(*key);
            return true;
        case OverlayKeyAction::passThrough:
            return false;
    }
    return false;
}

void RecallOverlayController::closeFromKeyboard() {
    if (environment_.settingsPresented && environment_.settingsPresented()) {
        environment_.hideSettings();
    } else if (environment_.permissionGuideVisible && environment_.permissionGuideVisible()) {
        environment_.hidePermissionGuide();
    } else if (!environment_.closeInnerView || !environment_.closeInnerView()) {
        hide(true);
    }
}

}  // namespace vantorel::app_overlay
