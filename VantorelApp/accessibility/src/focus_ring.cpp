#include "vantorel/app_accessibility/focus_ring.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaProperty>
#include <QtCore/QPointer>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtQuick/QQuickPaintedItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <limits>

#include "vantorel/chrome/recall_chrome_accent.hpp"

namespace vantorel::app {
namespace {

// How far the ring stands off the control, and its three strokes: the accent between a dark
// edge outside and a light one inside, so it reads over the dark chrome and over a light still
// alike, and stands apart from a control filled with the accent itself.
constexpr qreal kGap = 4.0;
constexpr qreal kAccentWidth = 2.0;
constexpr qreal kEdgeWidth = 1.0;
const QColor kEdge = QColor(0, 0, 0, 150);
const QColor kInnerEdge = QColor(255, 255, 255);

class FocusRing final : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit FocusRing(QQuickWindow* window) : QQuickPaintedItem(window->contentItem()) {
        setObjectName(QStringLiteral("keyboardFocusRing"));
        setZ(std::numeric_limits<qreal>::max());
        setAcceptedMouseButtons(Qt::NoButton);
        setAntialiasing(true);
        setVisible(false);
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusRing::retarget);
        connect(window, &QWindow::activeChanged, this, &FocusRing::retarget);
        // Once a frame while anything moves, so the ring stays on a control that scrolls or
        // slides; a frame that changes nothing of it asks for no other.
        connect(window, &QQuickWindow::afterAnimating, this, &FocusRing::follow);
    }

    void paint(QPainter* painter) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        const QRectF edge = boundingRect().adjusted(kEdgeWidth / 2, kEdgeWidth / 2, -kEdgeWidth / 2, -kEdgeWidth / 2);
        painter->setPen(QPen(kEdge, kEdgeWidth));
        painter->drawRoundedRect(edge, radius_, radius_);
        const qreal inset = kEdgeWidth + kAccentWidth / 2;
        const QRectF accent = boundingRect().adjusted(inset, inset, -inset, -inset);
        const qreal inner = std::max<qreal>(radius_ - inset, 0);
        painter->setPen(QPen(chrome::RecallChromeAccent::color(), kAccentWidth));
        painter->drawRoundedRect(accent, inner, inner);
        const qreal innerInset = kEdgeWidth + kAccentWidth + kEdgeWidth / 2;
        const QRectF light = boundingRect().adjusted(innerInset, innerInset, -innerInset, -innerInset);
        const qreal lightRadius = std::max<qreal>(radius_ - innerInset, 0);
        painter->setPen(QPen(kInnerEdge, kEdgeWidth));
        painter->drawRoundedRect(light, lightRadius, lightRadius);
    }

private:
    // A new focus item: whether it took the focus from the keyboard is read once here and again
    // only when the control says it changed, not on every frame the ring follows it.
    void retarget() {
        disconnect(howFocused_);
        QQuickWindow* shown = window();
        target_ = shown ? shown->activeFocusItem() : nullptr;
        fromKeyboard_ = target_ && focusedFromKeyboard(*target_);
        if (target_) {
            const QMetaObject* meta = target_->metaObject();
            int index = meta->indexOfProperty("visualFocus");
            if (index < 0) index = meta->indexOfProperty("focusReason");
            if (index >= 0 && meta->property(index).hasNotifySignal()) {
                howFocused_ = connect(target_, meta->property(index).notifySignal(), this,
                                      staticMetaObject.method(staticMetaObject.indexOfSlot("reconsider()")));
            }
        }
        follow();
    }

private Q_SLOTS:
    void reconsider() {
        fromKeyboard_ = target_ && focusedFromKeyboard(*target_);
        follow();
    }

private:
    void follow() {
        QQuickWindow* shown = window();
        QQuickItem* target = target_;
        if (!fromKeyboard_ || !target || !shown || !shown->isActive() || !target->isVisible()) {
            setVisible(false);
            return;
        }
        // The control's own box: a text field's bounding rectangle is the text written in it,
        // which for a field still empty is its caret alone.
        const QRectF box = target->mapRectToItem(parentItem(), QRectF(0, 0, target->width(), target->height()))
                               .adjusted(-kGap, -kGap, kGap, kGap);
        // Small controls here (44 points or less across) are circles and capsules; larger ones
        // have gently rounded corners.
        const qreal shortest = std::min(box.height(), box.width());
        const qreal radius = shortest <= 44 + 2 * kGap ? shortest / 2 : 10;
        if (box.topLeft() != position() || box.size() != size() || radius != radius_) {
            setPosition(box.topLeft());
            setSize(box.size());
            radius_ = radius;
            update();
        }
        setVisible(true);
    }

    qreal radius_ = 0;
    QPointer<QQuickItem> target_;
    bool fromKeyboard_ = false;
    QMetaObject::Connection howFocused_;
};

// How a plain item that tells nothing of its focus (the timeline) took it last, from the focus
// event it was sent.
constexpr const char* kFocusInReason = "vantorelFocusInReason";

bool tellsHowFocused(const QQuickItem& item) {
    const QMetaObject* meta = item.metaObject();
    return meta->indexOfProperty("visualFocus") >= 0 || meta->indexOfProperty("focusReason") >= 0;
}

class RingGiver final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            noteFocusIn(watched, static_cast<QFocusEvent&>(*event));
        } else if (event->type() == QEvent::Show) {
            auto* window = qobject_cast<QQuickWindow*>(watched);
            if (window && !ringOf(*window)) new FocusRing(window);
        }
        return false;
    }

private:
    static FocusRing* ringOf(const QQuickWindow& window) {
        return window.contentItem()->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // The ring reads it whether it looked at the item before the event came or after.
    static void noteFocusIn(QObject* watched, const QFocusEvent& focus) {
        auto* item = qobject_cast<QQuickItem*>(watched);
        if (!item || tellsHowFocused(*item)) return;
        item->setProperty(kFocusInReason, int(focus.reason()));
        if (FocusRing* ring = item->window() ? ringOf(*item->window()) : nullptr) {
            QMetaObject::invokeMethod(ring, "reconsider");
        }
    }
};

bool isKeyboardReason(int how) {
    return how == Qt::TabFocusReason || how == Qt::BacktabFocusReason || how == Qt::ShortcutFocusReason;
}

}  // namespace

// Controls say so themselves; text fields only tell how they got the focus; any other item is
// judged by the focus event it took it with.
bool focusedFromKeyboard(const QQuickItem& item) {
    if (const QVariant visual = item.property("visualFocus"); visual.isValid()) return visual.toBool();
    if (const QVariant reason = item.property("focusReason"); reason.isValid()) return isKeyboardReason(reason.toInt());
    const QVariant reason = item.property(kFocusInReason);
    return item.hasActiveFocus() && reason.isValid() && isKeyboardReason(reason.toInt());
}

void drawKeyboardFocus() {
    QCoreApplication::instance()->installEventFilter(new RingGiver(QCoreApplication::instance()));
}

}  // namespace vantorel::app

#include "focus_ring.moc"
