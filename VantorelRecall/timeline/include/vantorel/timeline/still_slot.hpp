// What the still player needs of one display slot: show a frame, clear it, know when the frame
// is ready to be drawn, and set or fade the content opacity (a fade starts from the opacity on
// screen). ArtifactStillItem is the real one. Threading: GUI thread.
#pragma once

#include <QPointF>

#include <functional>

#include "vantorel/timeline/recall_display_frame.hpp"

namespace vantorel::timeline {

// The still cross-fade's timing curve.
struct CubicBezier {
    QPointF first;
    QPointF second;
};

class StillSlot {
public:
    virtual ~StillSlot() = default;
    // Null clears the slot.
    virtual void display(const DisplayFramePtr& frame) = 0;
    virtual void clearDisplayedContent() = 0;
    // Runs `then` once the frame last given to display() is ready to be drawn, or the slot was
    // cleared meanwhile; at once when nothing is being prepared. A slot that prepares nothing
    // keeps this default.
    virtual void whenReady(std::function<void()> then) { then(); }
    virtual void setContentOpacity(double opacity) = 0;
    // A duration of 0 sets the value at once.
    virtual void animateContentOpacity(double to, double seconds, CubicBezier curve) = 0;
};

}  // namespace vantorel::timeline
