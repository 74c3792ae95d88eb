// The item that shows one decoded still, letterboxed (the whole picture, aspect kept, centred)
// over a transparent background, and owns the opacity of its content: immediate changes, and
// fades that start from the opacity currently on screen so a fade cut short continues smoothly.
// The still player drives two of them for its cross-fade.
// A displayed frame is converted once, off the GUI thread, into a picture in the renderer's own
// format, which the scene graph's texture then shares without a copy; the picture is wiped when
// the item and the texture have both let go of it. A fade steps once a refresh of the window's
// screen, each step taking the fade's value for when its frame reaches the screen (as long as the
// last step took to its frame's swap); the window draws a frame for each step. A picture that
// arrives and a fade's first step are drawn at once, not after the platform's wait between
// frames; a picture at no opacity joins the scene only with the first step that shows it.
// Threading: GUI thread; the conversion runs on the StillConverters of the item's engine
// (shell::EngineServices), or on Qt's global pool for an item no engine given one made.
#pragma once

#include <QEasingCurve>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vantorel/timeline/still_slot.hpp"

namespace vantorel::timeline {

// The frame as the picture the item draws: RGB32 for a decoded picture, premultiplied ARGB32 for
// a fallback image, over wiped memory that lives as long as the image and its copies. Null for a
// frame without pixels. Any thread (the frame's pixels are read under its lock).
QImage displayImage(const RecallDisplayFrame& frame);

// The pool that converts the frames the still items display, which the composition root keeps for
// every window's items (recall::ScreenServices); its end waits for the conversions in hand.
class StillConverters final {
public:
    StillConverters();
    ~StillConverters();
    StillConverters(const StillConverters&) = delete;
    StillConverters& operator=(const StillConverters&) = delete;

    [[nodiscard]] QThreadPool& pool() { return pool_; }

private:
    QThreadPool pool_;
};

class ArtifactStillItem : public QQuickItem, public StillSlot {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double contentOpacity READ contentOpacity NOTIFY contentOpacityChanged)
    Q_PROPERTY(bool showsFrame READ showsFrame NOTIFY showsFrameChanged)
public:
    explicit ArtifactStillItem(QQuickItem* parent = nullptr);
    ~ArtifactStillItem() override;

    void display(const DisplayFramePtr& frame) override;
    void clearDisplayedContent() override;
    void whenReady(std::function<void()> then) override;
    void setContentOpacity(double opacity) override;
    void animateContentOpacity(double to, double seconds, CubicBezier curve) override;

    [[nodiscard]] double contentOpacity() const { return opacity(); }
    [[nodiscard]] bool showsFrame() const { return displayedFrame_ != nullptr; }
    // Whether the picture of the frame last displayed is ready to be drawn.
    [[nodiscard]] bool isReady() const { return !preparing_; }
    [[nodiscard]] bool isFading() const { return fading_; }
    // Where the picture lands inside the item.
    [[nodiscard]] QRectF letterboxRect() const;

Q_SIGNALS:
    void contentOpacityChanged();
    void showsFrameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;

private:
    void applyOpacity(double opacity);
    void followFrames(QQuickWindow* window);
    void stopFade();
    void advanceFade();
    void drawNow();
    void pictureReady(std::uint64_t generation, QImage picture);
    void runReadyWaiters();

    DisplayFramePtr displayedFrame_;
    QImage picture_;
    bool pictureChanged_ = false;
    bool preparing_ = false;
    std::uint64_t pictureGeneration_ = 0;
    std::vector<std::function<void()>> readyWaiters_;

    bool fading_ = false;
    double fadeFrom_ = 0;
    double fadeTo_ = 0;
    qint64 fadeMs_ = 0;
    QEasingCurve fadeCurve_;
    std::chrono::steady_clock::time_point fadeStarted_;
    // The fade's last step, until the frame that shows it is swapped.
    std::optional<std::chrono::steady_clock::time_point> stepTaken_;
    qint64 frameLatencyNs_ = 0;
    QTimer fadeTimer_;
    QMetaObject::Connection frameClock_;
};

}  // namespace vantorel::timeline
