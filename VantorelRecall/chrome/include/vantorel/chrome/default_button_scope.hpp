// Return and Enter as this desktop has them, for QML: DefaultButtonScope { onDefaultAction: ... }
// around a prompt's, sheet's or page's controls.
//
// The button focused from the keyboard takes Return and Enter as it takes Space: a button is
// pressed by the keys of the button itself, whichever button is the page's default. Only while the
// focus is on no such button (a field that leaves Return alone, a list that does too, the scope
// itself, a button a click left the focus on, which draws no ring) does Return go to the scope's
// default action, `defaultAction()`. A key held down presses once; a Return with Ctrl, Alt
// or Shift held is not the scope's. A control that takes Return itself (a field that submits,
// a list that chooses) keeps it: the scope sees only what its controls leave.
// Threading: GUI thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace vantorel::chrome {

// Presses the button the way Space does from the keyboard, through its own key handling, so a
// checkable button toggles and its action fires once, as with Space.
void pressButtonWithKeyboard(QQuickItem& button);

// Whether the item is a button (a push button, switch, check box, menu or list row).
bool isButton(const QQuickItem& item);

class DefaultButtonScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit DefaultButtonScope(QQuickItem* parent = nullptr);

Q_SIGNALS:
    // Return or Enter while the focus is on no button of the scope.
    void defaultAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vantorel::chrome
