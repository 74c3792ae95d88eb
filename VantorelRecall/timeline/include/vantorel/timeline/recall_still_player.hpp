// Turns the stream of still ids the recall screen asks for into what is on screen: stills load
// through the decoded-still cache one at a time (RecallStillGate keeps only the newest request
// that arrives meanwhile), the first still is installed on the base slot at once, and every later
// one is faded in on the overlay slot once that slot can draw it, after which the two slots swap
// roles. Reports the still fully shown (`settled`; the first one once its slot can draw it),
// never from inside request(). A still that cannot be loaded while
// nothing newer waits takes the picture off the screen and is reported (`failed`), so the
// screen never shows another moment's still in its place. Loads and fades carry generation
// counters; late ones are dropped.
// Threading: GUI thread; the cache decodes elsewhere.
#pragma once

#include <QObject>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/recall_still_gate.hpp"
#include "vantorel/timeline/still_slot.hpp"

namespace vantorel::timeline {

struct SettledStill {
    QString id;
    QSizeF pixelSize;
    bool operator==(const SettledStill&) const = default;
};

class RecallStillPlayer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool hasVisibleStill READ hasVisibleStill NOTIFY hasVisibleStillChanged)
    Q_PROPERTY(bool overlaySlotIsA READ overlaySlotIsA NOTIFY overlaySlotIsAChanged)
    Q_PROPERTY(QString settledID READ settledID NOTIFY settledChanged)
    Q_PROPERTY(QSizeF settledPixelSize READ settledPixelSize NOTIFY settledChanged)
    Q_PROPERTY(QString failedID READ failedID NOTIFY failedChanged)
    Q_PROPERTY(QObject* slotA READ slotA WRITE setSlotA NOTIFY slotsChanged)
    Q_PROPERTY(QObject* slotB READ slotB WRITE setSlotB NOTIFY slotsChanged)
public:
    static constexpr int viewWaitAttempts = 40;
    static constexpr int viewWaitMs = 8;
    static constexpr int settleWaitMs = 8;
    static constexpr double fadeSeconds = 0.07;
    static constexpr CubicBezier fadeCurve{{0.22, 0.85}, {0.87, 0.22}};

    // Over the cache it is made with, or, made by QML, its engine's (shell::EngineServices);
    // without one every still fails to load.
    explicit RecallStillPlayer(QObject* parent = nullptr);
    explicit RecallStillPlayer(RecallDecodedImageCache& cache, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    void setLoader(BytesLoader loader) { loader_ = std::move(loader); }
    // Set by the host from the desktop's reduce-animations setting.
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

    Q_INVOKABLE void request(const QString& id, bool animated);
    Q_INVOKABLE void invalidate();
    // The screen shows no still (it went live): stops all work and forgets what was shown, so the
    // next still asked for is shown as a first still, without a fade from one the user no longer sees.
    Q_INVOKABLE void clear();

    [[nodiscard]] bool hasVisibleStill() const { return hasVisibleStill_; }
    [[nodiscard]] bool overlaySlotIsA() const { return overlaySlotIsA_; }
    [[nodiscard]] const std::optional<SettledStill>& settled() const { return settled_; }
    [[nodiscard]] QString settledID() const { return settled_ ? settled_->id : QString(); }
    [[nodiscard]] QSizeF settledPixelSize() const { return settled_ ? settled_->pixelSize : QSizeF(); }
    // The still last asked for when it could not be loaded; empty once another still is shown.
    [[nodiscard]] QString failedID() const { return failedID_; }
    [[nodiscard]] const RecallStillGate& gate() const { return gate_; }
    [[nodiscard]] QObject* slotA() const { return slotA_; }
    [[nodiscard]] QObject* slotB() const { return slotB_; }
    // The object must implement StillSlot.
    void setSlotA(QObject* slot);
    void setSlotB(QObject* slot);

Q_SIGNALS:
    void hasVisibleStillChanged();
    void overlaySlotIsAChanged();
    void settledChanged();
    void slotsChanged();
    void failedChanged();

private:
    enum class Slot { a, b };
    struct Presented {
        QString id;
        DisplayFramePtr frame;
    };

    void acquire(const std::string& id);
    void consumeReady(const std::string& id, DisplayFramePtr frame);
    void waitForViews(std::function<void()> then, int attempt = 0);
    void installBase(const Presented& presented);
    void startIncomingFade(Presented presented, bool animated);
    void promoteIncomingToBase();
    void markSettled(const Presented& presented);
    void loadFailed(const std::string& id);
    // Whether the first still `id` is still the one awaited (not cleared meanwhile).
    [[nodiscard]] bool waitsFor(const std::string& id) const;
    void setFailedID(QString id);
    void setOverlayFromBase();
    void setHasVisibleStill();
    StillSlot* view(Slot slot) const;
    [[nodiscard]] Slot overlaySlot() const { return baseSlot_ == Slot::a ? Slot::b : Slot::a; }

    RecallDecodedImageCache* cache_ = nullptr;
    QPointer<QObject> slotA_;
    QPointer<QObject> slotB_;
    bool hasVisibleStill_ = false;
    bool overlaySlotIsA_ = false;
    std::optional<SettledStill> settled_;
    QString failedID_;
    RecallStillGate gate_;
    BytesLoader loader_;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t fadeGeneration_ = 0;
    bool isAnimating_ = false;
    std::map<std::string, bool> animatesRequest_;
    Slot baseSlot_ = Slot::a;
    bool reduceMotion_ = false;
};

}  // namespace vantorel::timeline
