// Wheel and trackpad scrubbing for the recall screen. ScrollWheelMonitor is an invisible item
// that watches its window's wheel events (it takes no clicks or events from the items beneath):
// events over a ScrollFence, and vertical events over a narrow scrolling document, pass on;
// the rest feed a ScrollScrubber (pixel deltas are precise, angle deltas are wheel lines; Qt's
// scroll phases where the device gives them, else the 75 ms quiet end; momentum is swallowed),
// whose per-frame deltas come out of `scrolled`. In a performance run (ScrubPerformanceRun, read
// through its engine) a monitor QML makes logs its scrubs' frame timing, or plays a synthetic
// gesture run.
// Threading: GUI thread.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/timeline/scroll_scrubber.hpp"

class QWheelEvent;

namespace vantorel::timeline {

// The fences the monitors consult: the composition root's one registry, which the fences and
// monitors QML makes read through their engine (shell::EngineServices).
class ScrollFenceRegistry {
public:
    void registerFence(QQuickItem* fence);
    // A visible fence of that window covers the point (window coordinates).
    bool contains(QPointF windowPoint, QQuickWindow* window);

private:
    void prune();
    std::vector<QPointer<QQuickItem>> fences_;
};

// The performance run's switches, read once from the Environment main read: the scrubs' frame
// timing log (VANTOREL_UI_PERF_LOG=1) and the synthetic gesture run (VANTOREL_UI_PERF_AUTORUN=1),
// which starts after VANTOREL_UI_PERF_AUTORUN_DELAY_MS (750 ms by default). The composition
// root's one, which the monitors QML makes read through their engine (shell::EngineServices).
struct ScrubPerformanceRun {
    bool logFrames = false;
    // None: no synthetic run.
    std::optional<int> autorunDelayMs;

    [[nodiscard]] static ScrubPerformanceRun of(const common::Environment& environment);
};

// An area that keeps wheel events for itself (the day-summary panel puts one behind itself). It
// joins the registry it is made with, or, made by QML, its engine's.
class ScrollFence : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ScrollFence(QQuickItem* parent = nullptr);
    ScrollFence(ScrollFenceRegistry& fences, QQuickItem* parent);

protected:
    void classBegin() override;
};

class ScrollWheelMonitor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double framesPerSecond = 120;

    // Over the registry it is made with, or, made by QML, its engine's; without one no area is fenced.
    explicit ScrollWheelMonitor(QQuickItem* parent = nullptr);
    ScrollWheelMonitor(ScrollFenceRegistry& fences, QQuickItem* parent);
    ~ScrollWheelMonitor() override;

    // Delay of the synthetic run: VANTOREL_UI_PERF_AUTORUN_DELAY_MS as a decimal integer, else 750.
    static int stressDelayMs(const char* value);

Q_SIGNALS:
    void scrolled(double delta, bool isPrecise, bool ended);

protected:
    void classBegin() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watchWindow(QQuickWindow* window);
    bool handleWheel(QWheelEvent* wheel);
    bool verticalBelongsToDocument(QPointF windowPoint) const;
    void ensureFrames();
    void frame();
    void startStressDriver(int delayMs);
    void playStressGesture(int gesture, int event);
    double now() const;

    ScrollFenceRegistry* fences_ = nullptr;
    QPointer<QQuickWindow> watched_;
    std::chrono::steady_clock::time_point made_;
    QTimer frames_;
    QTimer stress_;
    ScrollScrubber scrubber_;
};

}  // namespace vantorel::timeline
