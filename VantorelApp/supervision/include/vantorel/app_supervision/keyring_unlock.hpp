// The session keyring as the daemon needs it: its default collection unlocked, so vantoreld can
// read the vault key. A locked collection is handed to the Secret Service to unlock, which shows
// the desktop's own password prompt; the prompt is left open while the caller goes on (the
// supervisor reports the locked keyring meanwhile), and at most one is open at a time. A
// dismissed prompt is not shown again until askAgain(). unlocked() is emitted when a prompt
// unlocks the keyring, promptDismissed() when the user dismisses it. Answered either way, the
// prompt hands the keyboard back to the application's window that had it.
// Threading: GUI thread only; every D-Bus call is asynchronous.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include <qcoro/qcorotask.h>

#include "vantorel/chrome/keyboard_return.hpp"

namespace vantorel::app {

class KeyringUnlock final : public QObject {
    Q_OBJECT
public:
    enum class State {
        // Unlocked, or no Secret Service to ask (the daemon then says what it finds).
        usable,
        // Locked; the prompt is open.
        prompting,
        // Locked, and the user dismissed the prompt (or it could not be shown).
        dismissed,
    };

    // The prompt takes the keyboard away with `keyboard`, which outlives it.
    explicit KeyringUnlock(const chrome::KeyboardWatch& keyboard) : keyboardWatch_(keyboard) {}

    // Looks at the default collection and, when it is locked, opens the prompt unless one is
    // open or was dismissed.
    QCoro::Task<State> ensureUnlocked();
    void askAgain() { dismissed_ = false; }

Q_SIGNALS:
    void unlocked();
    void promptDismissed();

private Q_SLOTS:
    void promptCompleted(bool dismissed, const QDBusVariant& result);

private:
    // The collection the "default" alias names; empty without a Secret Service or a default.
    QCoro::Task<QString> defaultCollection();
    QCoro::Task<bool> isLocked(const QString& collection);
    // true when the collection was unlocked without a prompt.
    QCoro::Task<bool> openPrompt(const QString& collection);

    const chrome::KeyboardWatch& keyboardWatch_;
    QString promptPath_;               // the open prompt, empty when none is
    chrome::KeyboardReturn keyboard_;  // where the keyboard was when the prompt opened
    bool dismissed_ = false;
};

}  // namespace vantorel::app
