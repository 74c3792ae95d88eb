#include "vantorel/overlay/hot_key_catcher.hpp"

#include <QtGui/QKeyEvent>

namespace vantorel::overlay {

HotKeyCatcher::HotKeyCatcher(QQuickItem* parent) : QQuickItem(parent) {}

HotKeyCatcher::~HotKeyCatcher() {
    if (store_) store_->cancelRecording();
}

void HotKeyCatcher::setStore(RecallHotKeyStore* store) {
    if (store_ == store) return;
    store_ = store;
    Q_EMIT storeChanged();
}

void HotKeyCatcher::setLiveModifiers(Qt::KeyboardModifiers held) {
    auto names = RecallHotKeyModifiers::fromEvent(held).names();
    if (names == liveModifiers_) return;
    liveModifiers_ = std::move(names);
    Q_EMIT liveModifiersChanged();
}

bool HotKeyCatcher::event(QEvent* event) {
    // Accepting the override turns a would-be shortcut (Ctrl+Q, Ctrl+W) into a key press here.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QQuickItem::event(event);
}

void HotKeyCatcher::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (const auto own = modifierOfKey(event->key()); own != Qt::NoModifier) {
        setLiveModifiers(event->modifiers() | own);
        return;
    }
    if (store_) store_->recordKeyPress(event->key(), event->modifiers().toInt());
}

void HotKeyCatcher::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (const auto own = modifierOfKey(event->key()); own != Qt::NoModifier) {
        setLiveModifiers(event->modifiers() & ~own);
    }
}

void HotKeyCatcher::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) claimKeyboard();
}

void HotKeyCatcher::claimKeyboard() {
    // Queued on this item: a catcher that went away meanwhile is not touched.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window() && !hasActiveFocus()) forceActiveFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

}  // namespace vantorel::overlay
