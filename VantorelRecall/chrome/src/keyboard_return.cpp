#include "vantorel/chrome/keyboard_return.hpp"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <memory>
#include <vector>

#include "vantorel/chrome/focus_landing.hpp"

namespace vantorel::chrome {
namespace {

// The application's windows in the order they last had the keyboard, the latest last; followed
// from the first window taken.
std::vector<QPointer<QWindow>>& keyboardHistory() {
    static std::vector<QPointer<QWindow>>* const history = [] {
        auto* windows = new std::vector<QPointer<QWindow>>;
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [windows](QWindow* focused) {
            std::erase_if(*windows, [focused](const QPointer<QWindow>& w) { return !w || w == focused; });
            if (focused) windows->emplace_back(focused);
        });
        if (QWindow* focused = QGuiApplication::focusWindow()) windows->emplace_back(focused);
        return windows;
    }();
    return *history;
}

constexpr const char* kLeavingProperty = "vantorelKeyboardReturnRefused";

bool canTakeKeyboard(const QWindow* window) {
    return window && window->isVisible() && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !window->property(kLeavingProperty).toBool();
}

// Qt gives the window's control its focus again as the window becomes active, for a reason that
// draws no ring: after a key, the control has it as the keyboard gives it, drawn and pressed by
// Return and Space.
void focusAsLastPressedNow(QQuickWindow& window) {
    QQuickItem* focused = window.activeFocusItem();
    if (!focused || !lastPressFromKeyboard() || !focused->property("focusReason").isValid()) return;
    focused->setProperty("focusReason", Qt::TabFocusReason);
}

// Once the window's own focus event has given the control its focus back.
void focusAsLastPressed(QQuickWindow& window) {
    QMetaObject::invokeMethod(
        &window, [&window] { focusAsLastPressedNow(window); }, Qt::QueuedConnection);
}

void focusAsLastPressedOnceActive(QQuickWindow& window) {
    if (window.isActive()) {
        focusAsLastPressed(window);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = QObject::connect(&window, &QWindow::activeChanged, &window, [&window, waiting] {
        if (!window.isActive()) return;
        QObject::disconnect(*waiting);
        focusAsLastPressed(window);
    });
}

}  // namespace

KeyboardReturn KeyboardReturn::take() {
    keyboardHistory();
    // From here on the window's presses are watched, so the keys that answer it count.
    (void)lastPressFromKeyboard();
    KeyboardReturn taken;
    taken.window_ = QGuiApplication::focusWindow();
    if (auto* quick = qobject_cast<QQuickWindow*>(taken.window_.data())) taken.control_ = quick->activeFocusItem();
    return taken;
}

void KeyboardReturn::giveBack() const {
    // A window the user gave the keyboard meanwhile keeps it.
    if (canTakeKeyboard(QGuiApplication::focusWindow())) return;
    QWindow* window = canTakeKeyboard(window_) ? window_.data() : nullptr;
    const auto& history = keyboardHistory();
    for (auto latest = history.rbegin(); !window && latest != history.rend(); ++latest) {
        if (canTakeKeyboard(*latest)) window = *latest;
    }
    if (!window) return;
    window->raise();
    window->requestActivate();
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (window == window_ && control_ && quick && control_->window() == quick && quick->activeFocusItem() != control_ &&
        control_->isVisible() && control_->isEnabled()) {
        control_->forceActiveFocus(Qt::OtherFocusReason);
    }
    if (quick) focusAsLastPressedOnceActive(*quick);
}

bool KeyboardReturn::mayTake(const QWindow* window) {
    return canTakeKeyboard(window);
}

void KeyboardReturn::refuseTo(QWindow& leaving) {
    leaving.setProperty(kLeavingProperty, true);
}

}  // namespace vantorel::chrome
