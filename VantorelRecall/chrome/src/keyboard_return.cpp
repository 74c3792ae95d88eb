#include "vantorel/chrome/keyboard_return.hpp"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <memory>

#include "vantorel/chrome/keyboard_watch.hpp"

namespace vantorel::chrome {
namespace {

constexpr const char* kLeavingProperty = "vantorelKeyboardReturnRefused";

bool canTakeKeyboard(const QWindow* window) {
    return window && window->isVisible() && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !window->property(kLeavingProperty).toBool();
}

// Qt gives the window's control its focus again as the window becomes active, for a reason that
// draws no ring: after a key, the control has it as the keyboard gives it, drawn and pressed by
// Return and Space.
void focusAsLastPressedNow(QQuickWindow& window, const KeyboardWatch* keyboard) {
    QQuickItem* focused = window.activeFocusItem();
    if (!focused || !keyboard || !keyboard->lastPressFromKeyboard() || !focused->property("focusReason").isValid()) {
        return;
    }
    focused->setProperty("focusReason", Qt::TabFocusReason);
}

// Once the window's own focus event has given the control its focus back.
void focusAsLastPressed(QQuickWindow& window, QPointer<const KeyboardWatch> keyboard) {
    QMetaObject::invokeMethod(
        &window, [&window, keyboard] { focusAsLastPressedNow(window, keyboard); }, Qt::QueuedConnection);
}

void focusAsLastPressedOnceActive(QQuickWindow& window, const QPointer<const KeyboardWatch>& keyboard) {
    if (window.isActive()) {
        focusAsLastPressed(window, keyboard);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = QObject::connect(&window, &QWindow::activeChanged, &window, [&window, waiting, keyboard] {
        if (!window.isActive()) return;
        QObject::disconnect(*waiting);
        focusAsLastPressed(window, keyboard);
    });
}

}  // namespace

KeyboardReturn KeyboardReturn::take(const KeyboardWatch& keyboard) {
    KeyboardReturn taken;
    taken.keyboard_ = &keyboard;
    taken.window_ = QGuiApplication::focusWindow();
    if (auto* quick = qobject_cast<QQuickWindow*>(taken.window_.data())) taken.control_ = quick->activeFocusItem();
    return taken;
}

void KeyboardReturn::giveBack() const {
    // A window the user gave the keyboard meanwhile keeps it.
    if (canTakeKeyboard(QGuiApplication::focusWindow())) return;
    QWindow* window = canTakeKeyboard(window_) ? window_.data() : nullptr;
    if (!window && keyboard_) {
        const auto& history = keyboard_->windowsByKeyboard();
        const auto latest = std::ranges::find_if(history.rbegin(), history.rend(), canTakeKeyboard);
        if (latest != history.rend()) window = *latest;
    }
    if (!window) return;
    window->raise();
    window->requestActivate();
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (window == window_ && control_ && quick && control_->window() == quick && quick->activeFocusItem() != control_ &&
        control_->isVisible() && control_->isEnabled()) {
        control_->forceActiveFocus(Qt::OtherFocusReason);
    }
    if (quick) focusAsLastPressedOnceActive(*quick, keyboard_);
}

bool KeyboardReturn::mayTake(const QWindow* window) {
    return canTakeKeyboard(window);
}

void KeyboardReturn::refuseTo(QWindow& leaving) {
    leaving.setProperty(kLeavingProperty, true);
}

}  // namespace vantorel::chrome
