#include "vantorel/app_overlay/front_panel_focus.hpp"

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vantorel::app_overlay {
namespace {

// Bounds a walk of the window's Tab chain: far more controls than any overlay shows.
constexpr int kChainBound = 4096;

bool keepsTab(const QQuickItem& item, const QQuickItem* focused) {
    if (!item.property("keepsTabInside").toBool()) return false;
    return item.property("takesTabFromOutside").toBool() || (focused && item.isAncestorOf(focused));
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

}  // namespace vantorel::app_overlay
