// The owner of the recall overlay: its one panel (with the one root view in it), the global hot
// key that toggles it and the keys that mean something inside it. Every show asks the daemon to
// pause capture with reason "overlay" and every hide but stop() to resume it, so the overlay never
// records itself; the requests are sent in order, so the daemon keeps the state asked last, and a
// daemon started while the overlay is shown is asked for the pause too. It
// remembers the window that had the keyboard before it opened and hands the keyboard back on a
// hide that asks for it, and keeps its OverlayVisibility true exactly while it is on screen. The keys
// typed between the hot key and the panel's focus wait in the grab and reach the panel.
// GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/app_overlay/global_hot_key_grab.hpp"
#include "vantorel/app_overlay/overlay_keys.hpp"
#include "vantorel/app_overlay/recall_overlay_panel.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"

class QKeyEvent;

namespace vantorel::recall_client {
class UnixSocketDaemonClient;
}  // namespace vantorel::recall_client

namespace vantorel::app_onboarding {
class AccessibilityPrompt;
}  // namespace vantorel::app_onboarding

namespace vantorel::app_overlay {

// What the overlay needs of the application around it; the program fills it in once.
struct OverlayEnvironment {
    // The client the capture pauses go by.
    std::shared_ptr<recall_client::UnixSocketDaemonClient> daemon;
    overlay::RecallHotKeyStore* hotKeys = nullptr;
    // Says whether the overlay is on screen, for the hang watchdog and the recording's launch.
    shell::OverlayVisibility* visibility = nullptr;
    // Puts the root view into a new panel (start() calls it once per panel).
    std::function<void(RecallOverlayPanel&)> installRootView;
    // The settings shown inside the overlay: while presented, losing the keyboard keeps the
    // overlay up, and the keyboard close closes them first; Ctrl+, shows them.
    std::function<bool()> settingsPresented;
    std::function<void()> showSettings;
    std::function<void()> hideSettings;
    // The accessibility prompt, when the application has one: while it is up it takes the
    // keyboard, and the keys, without closing the overlay.
    app_onboarding::AccessibilityPrompt* accessibilityPrompt = nullptr;
    // The permission guide, when the application has one.
    std::function<bool()> permissionGuideVisible;
    std::function<void()> hidePermissionGuide;
    // Closes what is open inside the root view (the chat, else the details panel) for the keyboard
    // close, which then leaves the overlay up; false when nothing was.
    std::function<bool()> closeInnerView;
    // True when the first-run flow takes a hot-key press as its practice (no toggle then).
    std::function<bool()> hotKeyTakenAsPractice;
    // The registered key's display text, for the tray.
    std::function<void(const QString&)> hotKeyRegistered;
};

class RecallOverlayController final : public QObject, public overlay::RecallHotKeyBinding {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY visibilityChanged)
    Q_PROPERTY(qreal topSafeAreaInset READ topSafeAreaInset NOTIFY topSafeAreaInsetChanged)

public:
    // Posts recall-did-open, recall-will-hide and recall-toggle-audio on `bus`, which outlives it.
    // The capture pauses run on `calls`, the root's client-call pool (or, built without a root, a
    // pool of its own).
    explicit RecallOverlayController(shell::NotificationBus& bus, shell::ClientCalls calls = {})
        : calls_(std::move(calls)), bus_(bus) {}
    ~RecallOverlayController() override;

    void setEnvironment(OverlayEnvironment environment) { environment_ = std::move(environment); }

    void start();
    void stop();
    // Shows the overlay; with a day slot (a DaySlotSummary in the QVariant) the root view opens it.
    Q_INVOKABLE void show(const QVariant& slot = {});
    Q_INVOKABLE void hide(bool returnFocus);
    Q_INVOKABLE void toggle();
    // A new daemon answers on the socket: while shown, the overlay's pause is asked of it again.
    void daemonReplaced();

    bool isVisible() const;
    qreal topSafeAreaInset() const { return topSafeAreaInset_; }
    RecallOverlayPanel* panel() const { return panel_.get(); }
    bool isHotKeyRegistered() const { return grab_ && grab_->isGrabbed(); }

    void hotKeyBindingSuspend() override;
    void hotKeyBindingResume() override;
    bool hotKeyBindingApply(const overlay::RecallHotKey& key) override;

Q_SIGNALS:
    void visibilityChanged();
    void topSafeAreaInsetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerHotKey();
    bool installHotKey(const overlay::RecallHotKey& key);
    void closeFromKeyboard();
    void resignedKeyboard();
    void setCapturePaused(bool paused);
    QCoro::Task<> sendCapturePauses();
    bool textInputFocused() const;
    bool sheetFocused() const;
    bool buttonFocused() const;
    void pressFocusedButton(const QKeyEvent& key);

    const shell::ClientCalls calls_;
    shell::NotificationBus& bus_;
    OverlayEnvironment environment_;
    std::unique_ptr<RecallOverlayPanel> panel_;
    std::unique_ptr<GlobalHotKeyGrab> grab_;
    std::optional<xcb_window_t> previousWindow_;
    qreal topSafeAreaInset_ = 0;
    // The pause state asked for last; one sender drains it so the daemon ends on that state.
    std::optional<bool> pendingPause_;
    bool sendingPause_ = false;
    // Whether the last pause sent failed: the log tells when pauses stop and start reaching the
    // daemon, not each one that does not (while the keyring stays locked, every opening fails).
    bool pauseFailing_ = false;
};

}  // namespace vantorel::app_overlay
