// The one owner of the settings model and of whether the settings are shown. The tray menu's
// "Settings…" opens them in a window of their own (820x620); a host such as the recall overlay
// can show the same view over the same `model()` and call show() and hide() around it. The window
// hands the keyboard back, as it hides, to the application's window that had it.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>

#include <functional>
#include <memory>

#include "vantorel/chrome/keyboard_return.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/shell/engine_services.hpp"

#include <QtQuick/QQuickView>

namespace vantorel::app {

class DaemonSupervisor;

class VantorelSettingsController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)

public:
    // The settings of the daemon `supervisor` runs (which outlives the controller), over the
    // Environment main read (where the command-line client goes, the runtimes' variables), with the
    // desktop's applications the privacy page names and chooses from; the application's own
    // preferences are kept in the root's `settings`, a write of the audio preference is posted on
    // `bus`, the window's items read the composition root's `engines`, and the window takes the
    // keyboard away with the root's `keyboard` (all outlive it too).
    VantorelSettingsController(const common::Environment& environment, const DaemonSupervisor& supervisor,
                               std::shared_ptr<const settings::DesktopApplications> applications, QSettings& settings,
                               shell::NotificationBus& bus, const shell::EngineServices& engines,
                               const chrome::KeyboardWatch& keyboard);

    [[nodiscard]] settings::VantorelSettingsModel& model() noexcept { return *model_; }
    [[nodiscard]] bool isPresented() const noexcept { return isPresented_; }

    // Shows the settings (opening on General) and refreshes the model; returns at once.
    void show();
    // Hides them and stops polling downloads; actions under way finish.
    void hide();
    // Set by the recall overlay once it hosts the settings: show() then presents them there,
    // opening the overlay when it is hidden, instead of in a window of their own.
    std::function<void()> presentInOverlay;
    // The shared hot-key store for the General page's shortcut row (not owned; set once at launch).
    void setHotKeys(overlay::RecallHotKeyStore* hotKeys);
    // The settings window, made on first show(); null before.
    [[nodiscard]] QQuickView* window() const noexcept { return window_; }

Q_SIGNALS:
    void isPresentedChanged();
    // The Developer page's Replay: the settings are hidden already; the onboarding shows itself.
    void onboardingReplayRequested();

private:
    void ensureWindow();

    std::unique_ptr<settings::VantorelSettingsModel> model_;
    const shell::EngineServices& engines_;
    const chrome::KeyboardWatch& keyboardWatch_;
    QPointer<QQuickView> window_;
    QPointer<overlay::RecallHotKeyStore> hotKeys_;
    chrome::KeyboardReturn keyboard_;  // where the keyboard was when the window opened
    bool isPresented_ = false;
};

}  // namespace vantorel::app
