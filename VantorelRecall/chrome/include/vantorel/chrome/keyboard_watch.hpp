// What the keyboard's way around the application's windows remembers: the kind of the user's last
// press (a key, or a pointer's button), the application's windows in the order they last had the
// keyboard, and the focus landings alive, so that of nested areas the innermost answers. The
// composition root keeps one for all its windows (recall::ScreenServices) and hands it to what
// takes the keyboard away (KeyboardReturn::take); a focus landing reads the one given to its
// engine (shell::EngineServices), and an engine given none keeps one of its own.
// Threading: GUI thread only; built after the QGuiApplication, whose events it watches from then on.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QWindow>

#include <vector>

namespace vantorel::chrome {

class FocusLanding;

class KeyboardWatch final : public QObject {
    Q_OBJECT

public:
    explicit KeyboardWatch(QObject* parent = nullptr);

    // The watch of the engine that made `item`: the one its engine was given, else the engine's
    // own (made on first use), else, for an item no engine made, the item's own.
    [[nodiscard]] static KeyboardWatch& of(QObject& item);

    // Whether the user's last press was a key rather than a pointer's button; false before any.
    [[nodiscard]] bool lastPressFromKeyboard() const noexcept { return lastPressFromKeyboard_; }

    // The application's windows in the order they last had the keyboard, the latest last; a
    // window since deleted is null.
    [[nodiscard]] const std::vector<QPointer<QWindow>>& windowsByKeyboard() const noexcept { return windows_; }

    // The landings alive that read this watch, each from its join() to its leave().
    void join(const FocusLanding& landing);
    void leave(const FocusLanding& landing);
    [[nodiscard]] const std::vector<const FocusLanding*>& landings() const noexcept { return landings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool lastPressFromKeyboard_ = false;
    std::vector<QPointer<QWindow>> windows_;
    std::vector<const FocusLanding*> landings_;
};

}  // namespace vantorel::chrome
