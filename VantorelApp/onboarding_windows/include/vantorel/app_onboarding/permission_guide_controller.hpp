// The one floating guide of the application: a small card in the top-right corner of the screen
// under the pointer that says how to grant one permission by hand and which hot key brings the
// overlay back. While it is up the permission is read every 0.6 s; the card hides itself once it
// is granted (the overlay stays hidden until the hot key). The window never takes the focus, so
// the user keeps working in the desktop's settings. The card shows the screen behind it, blurred,
// as it was when the card appeared (an X11 desktop without a compositor shows nothing behind a
// window of its own).
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <functional>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/permission_provider.hpp"
#include "vantorel/onboarding/polling_loop.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"

#include <QtQuick/QQuickView>

class QScreen;

namespace vantorel::app_onboarding {

struct PermissionGuideHost {
    onboarding::PermissionProvider* provider = nullptr;
    // The store whose display string the hint names (a RecallHotKeyStore).
    QObject* hotKeys = nullptr;
    // Hides the recall overlay without handing the focus back.
    std::function<void()> hideOverlay;
};

class PermissionGuideController final : public QObject {
    Q_OBJECT
public:
    static constexpr auto showDelay = std::chrono::milliseconds(450);
    static constexpr auto pollInterval = std::chrono::milliseconds(600);

    explicit PermissionGuideController(onboarding::Sleeper sleeper = onboarding::steadySleeper(),
                                       QObject* parent = nullptr);
    ~PermissionGuideController() override;

    void setHost(PermissionGuideHost host) { host_ = std::move(host); }

    // Hides a card that is up, then shows the permission's card 0.45 s later.
    void showAfterOpeningSettings(onboarding::RequiredPermission permission);
    void show(onboarding::RequiredPermission permission);
    // Safe at any time; stops the poll.
    Q_INVOKABLE void hide();
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] bool isPolling() const noexcept { return poll_.isWatching(); }
    [[nodiscard]] QQuickView* window() const noexcept { return window_; }

    // "Open Settings" of the permission panel: asks again; while still refused, hides the
    // overlay, brings the guide up and opens the desktop's settings at the permission's page.
    QCoro::Task<> openSettingsAfterAsking(onboarding::SystemPermissionCoordinator& coordinator,
                                          onboarding::RequiredPermission permission);
    Q_INVOKABLE void openSettings(vantorel::onboarding::SystemPermissionCoordinator* coordinator,
                                  vantorel::onboarding::RequiredPermission permission);

private:
    void ensureWindow();
    // Frosts the card with what the screen shows under `frame`, taken while the card is not up.
    void showScreenBehind(QScreen& screen, const QRect& frame);
    void monitorPermission(onboarding::RequiredPermission permission);

    PermissionGuideHost host_;
    QPointer<QQuickView> window_;
    onboarding::PollingLoop poll_;
};

}  // namespace vantorel::app_onboarding
