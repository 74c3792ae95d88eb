#include "vantorel/app_overlay/front_panel_focus.hpp"

#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <utility>

#include "vantorel/app_accessibility/focus_ring.hpp"

namespace vantorel::app_overlay {
namespace {

// Bounds a walk of the window's Tab chain: far more controls than any overlay shows.
constexpr int kChainBound = 4096;

bool keepsTab(const QQuickItem& item, const QQuickItem* focused) {
    if (!item.property("keepsTabInside").toBool()) return false;
    return item.property("takesTabFromOutside").toBool() || (focused && item.isAncestorOf(focused));
}

// The innermost layer that holds the item, the item itself included, or none: a front panel, or
// a popup (a sheet or menu, on the window's popup layer).
QQuickItem* layerOf(QQuickItem* item) {
    for (; item; item = item->parentItem()) {
        if (item->property("keepsTabInside").toBool() || item->inherits("QQuickPopupItem")) return item;
    }
    return nullptr;
}

bool isShown(const QQuickItem& panel, const QQuickWindow& window) {
    return panel.window() == &window && panel.isVisible();
}

// A control the keyboard can go back to: still in the window, shown and enabled (so not inside a
// layer that has closed). The window's own root is none.
bool canTakeFocus(const QQuickItem* item, const QQuickWindow& window) {
    return item && item != window.contentItem() && item->window() == &window && item->isVisible() && item->isEnabled();
}

// Later children draw above earlier ones, so the last panel found in this order is in front.
void findShownPanel(QQuickItem& item, const QQuickItem* focused, QQuickItem*& front) {
    if (!item.isVisible()) return;
    if (keepsTab(item, focused)) front = &item;
    for (QQuickItem* child : item.childItems()) findShownPanel(*child, focused, front);
}

}  // namespace

QQuickItem* frontPanel(QQuickWindow& window) {
    QQuickItem* front = nullptr;
    if (QQuickItem* content = window.contentItem()) findShownPanel(*content, window.activeFocusItem(), front);
    return front;
}

void stepFocusWithin(QQuickItem& panel, bool forward) {
    QQuickItem* focused = panel.window() ? panel.window()->activeFocusItem() : nullptr;
    QQuickItem* from = focused && panel.isAncestorOf(focused) ? focused : &panel;
    QQuickItem* next = from;
    for (int step = 0; step < kChainBound; ++step) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == from) return;
        if (panel.isAncestorOf(next)) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

FrontPanelFocusReturn::FrontPanelFocusReturn(QQuickItem* parent) : QQuickItem(parent) {}

FrontPanelFocusReturn::~FrontPanelFocusReturn() {
    while (!layers_.empty()) popLayer();
}

void FrontPanelFocusReturn::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange && data.window != window_) {
        if (window_) window_->disconnect(this);
        window_ = data.window;
        if (window_) connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FrontPanelFocusReturn::follow);
    }
    QQuickItem::itemChange(change, data);
}

void FrontPanelFocusReturn::pushLayer(QQuickItem& layer, QQuickItem* opener, bool openerFromKeyboard) {
    // A layer that hides with the focus inside may leave the focus where it was: its hiding is
    // watched too.
    layers_.push_back({&layer, layer.parentItem(), opener, openerFromKeyboard,
                       connect(&layer, &QQuickItem::visibleChanged, this, &FrontPanelFocusReturn::follow)});
}

void FrontPanelFocusReturn::popLayer() {
    disconnect(layers_.back().shown);
    layers_.pop_back();
}

void FrontPanelFocusReturn::follow() {
    if (!window_) return;
    QQuickItem* focused = window_->activeFocusItem();
    // A change while the innermost layer is already closed is its fall-out (Qt hands the focus to
    // whatever the scope around it held last, which no one chose), settled below.
    if (!layers_.empty() && (!layers_.back().layer || !isShown(*layers_.back().layer, *window_))) {
        fellOut_ = true;
    } else if (QQuickItem* layer = layerOf(focused); layer && (layers_.empty() || layers_.back().layer != layer)) {
        // Into a layer: the control it came from is known only now.
        const auto held =
            std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.layer == layer; });
        if (held != layers_.end()) {
            while (layers_.back().layer != layer) popLayer();
        } else {
            const bool fromOutside = last_ && layerOf(last_) != layer && !layer->property("standsInForScreen").toBool();
            pushLayer(*layer, fromOutside ? last_ : nullptr, fromOutside && lastFromKeyboard_);
        }
    }
    last_ = focused;
    lastFromKeyboard_ = focused && app::focusedFromKeyboard(*focused);
    // Settled once the change is over: a closing layer removes its items before it is deleted.
    settling_.request();
}

void FrontPanelFocusReturn::settle() {
    if (!window_) return;
    QQuickItem* focused = window_->activeFocusItem();
    const bool fellOut = std::exchange(fellOut_, false);
    bool closed = false;
    while (!layers_.empty() && (!layers_.back().layer || !isShown(*layers_.back().layer, *window_))) {
        const Layer layer = layers_.back();
        popLayer();
        closed = true;
        // The focus went down with the layer: nowhere, to a scope that held it (a closing layer's
        // loader keeps the focus itself), to what that scope held last, or it stayed on one of the
        // layer's hidden controls.
        const bool dropped = fellOut || !focused || focused == window_->contentItem() || !focused->isVisible() ||
                             (layer.layer && (layer.layer == focused || layer.layer->isAncestorOf(focused))) ||
                             (layer.host && (layer.host == focused || focused->isAncestorOf(layer.host)));
        // A control took the keyboard meanwhile: it keeps it.
        if (!dropped) return;
        if (canTakeFocus(layer.opener, *window_)) {
            // As it had it: drawn with the keyboard's ring when the keyboard had given it.
            layer.opener->forceActiveFocus(layer.openerFromKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            return;
        }
        // The control is gone: a layer still open beneath takes the keyboard.
        if (!layers_.empty() && layers_.back().layer && isShown(*layers_.back().layer, *window_)) {
            layers_.back().layer->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (closed) {
        // Nothing was left to give the keyboard back to.
        Q_EMIT focusLost();
    } else if (focused && focused != window_->contentItem() && !layerOf(focused)) {
        // Out of the open layers to a control of the user's choice: they are left behind.
        while (!layers_.empty()) popLayer();
    }
}

}  // namespace vantorel::app_overlay
