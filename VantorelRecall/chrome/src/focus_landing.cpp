#include "vantorel/chrome/focus_landing.hpp"

#include <algorithm>

#include "vantorel/chrome/keyboard_watch.hpp"

namespace vantorel::chrome {
namespace {

// A sheet or menu lies on the window's popup layer, outside the item that opened it.
bool inPopup(const QQuickItem* item) {
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem")) return true;
    }
    return false;
}

// Whether the item that has the focus can use it. Where the control that had it goes, Qt leaves
// it on the control itself once hidden, or on the scope around it (a loader, the window's root),
// which holds nothing focused or the control disabled.
bool holdsKeyboard(const QQuickItem& item) {
    if (!item.isVisible()) return false;
    if (!item.isFocusScope()) return true;
    const QQuickItem* inner = item.scopedFocusItem();
    return inner && inner->isVisible() && inner->isEnabled();
}

bool canTakeKeyboard(const QQuickItem& control, const QQuickWindow* window) {
    return control.window() == window && control.isVisible() && control.isEnabled();
}

}  // namespace

FocusLanding::FocusLanding(QObject* parent) : QObject(parent) {}

FocusLanding::~FocusLanding() {
    if (keyboard_) keyboard_->leave(*this);
}

void FocusLanding::classBegin() {
    keyboard_ = &KeyboardWatch::of(*this);
    keyboard_->join(*this);
}

void FocusLanding::setArea(QQuickItem* area) {
    if (area == area_) return;
    if (area_) area_->disconnect(this);
    area_ = area;
    held_ = false;
    last_ = nullptr;
    lastAddress_ = nullptr;
    if (area_) connect(area_, &QQuickItem::windowChanged, this, &FocusLanding::watch);
    watch(area_ ? area_->window() : nullptr);
    Q_EMIT areaChanged();
}

void FocusLanding::watch(QQuickWindow* window) {
    if (window == window_) return;
    disconnect(windowFocus_);
    disconnect(windowActive_);
    window_ = window;
    if (!window_) return;
    windowFocus_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusLanding::focusMoved);
    windowActive_ = connect(window_, &QWindow::activeChanged, this, &FocusLanding::settleLater);
    focusMoved();
}

void FocusLanding::focusMoved() {
    if (!window_ || !area_) return;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused && focused != area_ && area_->isAncestorOf(focused)) {
        if (!holdsKeyboard(*focused)) {
            settleLater();
            return;
        }
        held_ = true;
        last_ = focused;
        lastAddress_ = focused;
        // Qt leaves the focus on a control that hides: its going is seen here.
        disconnect(lastHidden_);
        lastHidden_ = connect(focused, &QQuickItem::visibleChanged, this, &FocusLanding::settleLater);
    } else if (focused && focused != area_ && !focused->isAncestorOf(area_) && !inPopup(focused)) {
        // A control elsewhere took it: this area has nothing more to say.
        held_ = false;
    }
    if (pending_ && focused && focused != area_ && !focused->isAncestorOf(area_)) stopWaiting();
    settleLater();
}

// Once the change is over: a control that goes takes its focus away before it is deleted, and
// the control that stands in for it is made after.
void FocusLanding::settleLater() {
    settling_.request();
}

bool FocusLanding::hasFallen() const {
    if (!window_ || !area_ || !window_->isActive() || !area_->isVisible()) return false;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused == area_) return true;
    if (!held_) return false;
    return !focused || focused->isAncestorOf(area_) || (area_->isAncestorOf(focused) && !holdsKeyboard(*focused));
}

void FocusLanding::settle() {
    if (pending_ || !hasFallen() || innerAreaAnswers()) return;
    Q_EMIT fell(last_);
}

// An area inside this one that held the same control answers for it.
bool FocusLanding::innerAreaAnswers() const {
    if (!keyboard_) return false;
    return std::ranges::any_of(keyboard_->landings(), [this](const FocusLanding* inner) {
        return inner != this && inner->area_ && inner->window_ == window_ && area_->isAncestorOf(inner->area_) &&
               inner->lastAddress_ == lastAddress_ && inner->hasFallen();
    });
}

void FocusLanding::askAgain() {
    settleLater();
}

void FocusLanding::land(QQuickItem* control) {
    stopWaiting();
    if (!control || !window_) return;
    if (!canTakeKeyboard(*control, window_)) {
        waitFor(*control);
        return;
    }
    const bool fromKeyboard = keyboard_ && keyboard_->lastPressFromKeyboard();
    control->forceActiveFocus(fromKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void FocusLanding::waitFor(QQuickItem& control) {
    pending_ = &control;
    pendingWasShown_ = control.isVisible();
    pendingEnabled_ = connect(&control, &QQuickItem::enabledChanged, this, &FocusLanding::pendingChanged);
    pendingVisible_ = connect(&control, &QQuickItem::visibleChanged, this, &FocusLanding::pendingChanged);
    pendingGone_ = connect(&control, &QObject::destroyed, this, [this] {
        stopWaiting();
        settleLater();
    });
}

void FocusLanding::stopWaiting() {
    disconnect(pendingEnabled_);
    disconnect(pendingVisible_);
    disconnect(pendingGone_);
    pending_ = nullptr;
}

void FocusLanding::pendingChanged() {
    QPointer<QQuickItem> control = pending_;
    if (!control) return;
    if (canTakeKeyboard(*control, window_)) {
        // Still only while nothing else took the keyboard meanwhile.
        stopWaiting();
        if (hasFallen()) land(control);
        return;
    }
    if (pendingWasShown_ && !control->isVisible()) {
        stopWaiting();
        settleLater();
    }
}

}  // namespace vantorel::chrome
