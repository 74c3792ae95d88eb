// The keyboard never rests on nothing. When the control of an area that has the keyboard goes
// (deleted, hidden or disabled by what it did) and Qt leaves the focus on it hidden, or lets it
// fall to the area, to a scope around it or to a scope inside it that holds nothing it can use (a
// loader whose item went), or when the area itself takes the focus (its window opening with it),
// `fell(lost)` asks the area's QML for the control that takes the keyboard instead, which it
// names with land(control); `lost` is the control that had it, none once deleted. A control that
// cannot take the keyboard yet (hidden, or disabled while its action runs) takes it as soon as it
// can, unless another control takes it first; one that goes meanwhile asks again. A menu or
// sheet opened from the area is part of it until it closes. Of nested areas, the innermost that
// held the lost control is asked. The control lands as the user last pressed: drawn with the
// keyboard's ring after a key, without it after a pointer's button (the KeyboardWatch of the
// landing's engine, which also knows the areas nested in it).
// Threading: GUI thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "vantorel/chrome/queued_once.hpp"

namespace vantorel::chrome {

class KeyboardWatch;

class FocusLanding : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY areaChanged)

public:
    explicit FocusLanding(QObject* parent = nullptr);
    ~FocusLanding() override;

    [[nodiscard]] QQuickItem* area() const { return area_; }
    void setArea(QQuickItem* area);

    Q_INVOKABLE void land(QQuickItem* control);
    // Asks `fell()` again while the keyboard still rests on nothing: a control to land on may
    // have come since.
    Q_INVOKABLE void askAgain();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void areaChanged();
    void fell(QQuickItem* lost);

private:
    void watch(QQuickWindow* window);
    void focusMoved();
    void settleLater();
    void settle();
    [[nodiscard]] bool hasFallen() const;
    [[nodiscard]] bool innerAreaAnswers() const;
    void waitFor(QQuickItem& control);
    void stopWaiting();
    void pendingChanged();

    // The watch of the engine that made the landing, from classBegin() on.
    QPointer<KeyboardWatch> keyboard_;
    QPointer<QQuickItem> area_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowFocus_;
    QMetaObject::Connection windowActive_;
    // A control of the area had the keyboard and no control outside it has taken it since; the
    // last such control, and its address alone, which names it once it is deleted.
    bool held_ = false;
    QPointer<QQuickItem> last_;
    const void* lastAddress_ = nullptr;
    QMetaObject::Connection lastHidden_;
    // The control named to land on that could not take the keyboard yet, and whether it was
    // shown then (one that hides afterwards is not coming back).
    QPointer<QQuickItem> pending_;
    bool pendingWasShown_ = false;
    QMetaObject::Connection pendingEnabled_;
    QMetaObject::Connection pendingVisible_;
    QMetaObject::Connection pendingGone_;
    QueuedOnce settling_{*this, [this] { settle(); }};
};

}  // namespace vantorel::chrome
