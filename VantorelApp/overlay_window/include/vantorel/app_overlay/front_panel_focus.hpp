// The overlay's front panels (the settings, the chat, the captured-context panel) keep the
// keyboard while they are open: Tab and Shift+Tab go round their own controls and never reach the
// recall screen behind. A view marks itself as one with the QML property `keepsTabInside: true`,
// which holds while the focus is in it; one that covers the screen adds `takesTabFromOutside:
// true`, so a Tab from behind it comes into it.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include <vector>

#include "vantorel/chrome/queued_once.hpp"

class QQuickWindow;

namespace vantorel::app_overlay {

// The frontmost shown front panel of the window that holds the focus or takes it, or none.
QQuickItem* frontPanel(QQuickWindow& window);

// Gives the focus to the panel's next (or previous) control in the Tab order, coming round from
// its last to its first; from outside the panel, to its first (or last).
void stepFocusWithin(QQuickItem& panel, bool forward);

// Hands the keyboard back when a layer of its window closes while it holds it (a front panel, or a
// popup such as a menu or the application chooser): to the control that had it before the layer
// took it, as it had it (drawn with the keyboard's ring when it had been tabbed to); when that one
// is gone, hidden or disabled, to the layer still open beneath, else it asks for the window's
// first control through `focusLost()`. A layer shown in place of the screen rather than opened
// from a control (QML property `standsInForScreen: true`) goes straight to the layer beneath or
// the window's first control. A control the user gives the focus before the layer closes
// keeps it; wherever Qt lets the focus fall as the layer goes counts for nothing. One in a window,
// as an item of no size.
class FrontPanelFocusReturn : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FrontPanelFocusReturn(QQuickItem* parent = nullptr);
    ~FrontPanelFocusReturn() override;

Q_SIGNALS:
    // Nothing was left to give the keyboard back to.
    void focusLost();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    // An open layer that took the keyboard, the item it sits in, and the focus before it (and
    // whether the keyboard had given that one its focus).
    struct Layer {
        QPointer<QQuickItem> layer;
        QPointer<QQuickItem> host;
        QPointer<QQuickItem> opener;
        bool openerFromKeyboard = false;
        QMetaObject::Connection shown;
    };

    void follow();
    void settle();
    void pushLayer(QQuickItem& layer, QQuickItem* opener, bool openerFromKeyboard);
    void popLayer();

    QPointer<QQuickWindow> window_;
    // The focus before the last change, and whether the keyboard gave it.
    QPointer<QQuickItem> last_;
    bool lastFromKeyboard_ = false;
    // The focus changed after the innermost layer had closed.
    bool fellOut_ = false;
    // Innermost last.
    std::vector<Layer> layers_;
    chrome::QueuedOnce settling_{*this, [this] { settle(); }};
};

}  // namespace vantorel::app_overlay
