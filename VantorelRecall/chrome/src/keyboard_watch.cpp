#include "vantorel/chrome/keyboard_watch.hpp"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>

#include <algorithm>

#include "vantorel/shell/engine_services.hpp"

namespace vantorel::chrome {

KeyboardWatch::KeyboardWatch(QObject* parent) : QObject(parent) {
    // Every press the application receives, whichever window or item it goes to.
    qGuiApp->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        std::erase_if(windows_, [focused](const QPointer<QWindow>& window) { return !window || window == focused; });
        if (focused) windows_.emplace_back(focused);
    });
    if (QWindow* focused = QGuiApplication::focusWindow()) windows_.emplace_back(focused);
}

KeyboardWatch& KeyboardWatch::of(QObject& item) {
    if (auto* given = shell::EngineServices::of<KeyboardWatch>(&item)) return *given;
    QObject* owner = qmlEngine(&item);
    if (owner == nullptr) owner = &item;
    if (auto* own = owner->findChild<KeyboardWatch*>(QString(), Qt::FindDirectChildrenOnly)) return *own;
    return *new KeyboardWatch(owner);
}

void KeyboardWatch::join(const FocusLanding& landing) {
    landings_.push_back(&landing);
}

void KeyboardWatch::leave(const FocusLanding& landing) {
    std::erase(landings_, &landing);
}

bool KeyboardWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            lastPressFromKeyboard_ = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            lastPressFromKeyboard_ = false;
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantorel::chrome
