// The question this desktop asks before its accessibility service is switched on: a small window
// of the application's own, above every other window, saying what "Allow" changes and why, with
// "Allow" and "Not now". Switching the service on is a setting of the whole session, so nothing
// turns it on unasked. The composition root owns the one prompt and hands it to whoever asks or
// defers to it.
// Threading: GUI thread; the window is not modal and the task suspends until it is answered.
#pragma once

#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;
class QQuickView;

namespace vantorel::chrome {
class KeyboardWatch;
}

namespace vantorel::app_onboarding {

// The title of the prompt's window.
inline constexpr auto accessibilityPromptTitle = "Vantorel: Accessibility";

class PromptAnswer;

// Outlives every question it asks.
class AccessibilityPrompt final {
public:
    // The prompt takes the keyboard away with `keyboard`, which outlives it, and gives it back
    // once answered.
    explicit AccessibilityPrompt(const chrome::KeyboardWatch& keyboard);
    AccessibilityPrompt(const AccessibilityPrompt&) = delete;
    AccessibilityPrompt& operator=(const AccessibilityPrompt&) = delete;
    ~AccessibilityPrompt();

    // True for "Allow"; false for "Not now", Escape or the window closed. One question at a
    // time: a call while the prompt is up brings that one forward and gives its answer.
    [[nodiscard]] QCoro::Task<bool> ask();

    // Whether the prompt is on screen: it takes the keyboard from the overlay without closing it.
    [[nodiscard]] bool shown() const;

    // Puts the prompt, when one is on screen, in front of the application's other windows with
    // the keyboard: a window opened after it must not hide the question its caller waits on.
    void bringForward();

    // A key that reached another of the application's windows while the prompt is up (the
    // desktop handed that window the keyboard before the application had seen the prompt take
    // it): the prompt is brought forward and takes the key, in the order pressed, once it has the
    // keyboard. False when no prompt is up.
    bool holdKey(const QKeyEvent& key);

private:
    void deliverHeldKeys();

    const chrome::KeyboardWatch& keyboard_;
    QPointer<QQuickView> prompt_;
    // The answer the shown prompt will give, for every caller that asks while it is up.
    QPointer<PromptAnswer> answer_;
    // Keys held for the prompt until it has the keyboard.
    std::vector<std::unique_ptr<QEvent>> heldKeys_;
};

}  // namespace vantorel::app_onboarding
