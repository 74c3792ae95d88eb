// The one observable permission state of the recall overlay: which of the three permissions are
// granted, whether all that recording needs are (the microphone only while audio is recorded),
// and whether the one automatic request is running. Each permission is asked for automatically
// at most once per settings store, ever: "dev.vantorel.permissions.automatic-requested.v2" keeps
// the sorted raw values of the permissions whose prompt has been spent. The user can ask again for
// one permission at any time, one ask at a time, and open the desktop's settings at its page.
// The flags are not read at construction; they stay false until the first refresh or request.
// Every read and write of a flag announces a change, equal values too, so views re-render.
// Threading: GUI thread only; the tasks suspend only while the provider answers.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/permission_provider.hpp"
#include "vantorel/onboarding/required_permission.hpp"
#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::onboarding {

class SystemPermissionCoordinator final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recall root view")
    Q_PROPERTY(bool screenRecording READ screenRecording NOTIFY changed)
    Q_PROPERTY(bool microphone READ microphone NOTIFY changed)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY changed)
    Q_PROPERTY(bool isRequesting READ isRequesting NOTIFY changed)
    Q_PROPERTY(bool recordsAudio READ recordsAudio NOTIFY changed)
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY changed)
    Q_PROPERTY(bool hasRead READ hasRead NOTIFY changed)
    // The permission panel's texts and rows (each a PermissionPanelEntry).
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelExplanation READ panelExplanation NOTIFY changed)
    Q_PROPERTY(QVariantList panelRows READ panelRows NOTIFY changed)

public:
    static constexpr auto automaticRequestKey = "dev.vantorel.permissions.automatic-requested.v2";

    // `recordsAudio` reads the audio preference; it is read now and again on every
    // preferences-did-change of `bus`. Provider, settings and bus outlive the coordinator.
    SystemPermissionCoordinator(PermissionProvider& provider, QSettings& defaults, std::function<bool()> recordsAudio,
                                shell::NotificationBus& bus, QObject* parent = nullptr);

    [[nodiscard]] bool screenRecording() const noexcept { return screenRecording_; }
    [[nodiscard]] bool microphone() const noexcept { return microphone_; }
    [[nodiscard]] bool accessibility() const noexcept { return accessibility_; }
    [[nodiscard]] bool isRequesting() const noexcept { return isRequesting_; }
    [[nodiscard]] bool recordsAudio() const noexcept { return recordsAudio_; }
    [[nodiscard]] bool allGranted() const noexcept {
        return screenRecording_ && accessibility_ && (microphone_ || !recordsAudio_);
    }
    // Whether the three permissions have been read once: until then a false flag means unknown,
    // not missing, and nothing may tell the user that a permission is missing.
    [[nodiscard]] bool hasRead() const noexcept { return hasRead_; }
    [[nodiscard]] bool isGranted(RequiredPermission permission) const noexcept;
    [[nodiscard]] QString panelTitle() const;
    [[nodiscard]] QString panelExplanation() const;
    // Each a PermissionPanelEntry.
    [[nodiscard]] QVariantList panelRows() const;

    // Re-reads the three permissions; the view's form returns at once.
    Q_INVOKABLE void refresh();
    [[nodiscard]] QCoro::Task<> refreshTask();
    // The start-up request: prompts, in the order screen, microphone, accessibility, for each
    // permission that is missing and has not been prompted automatically before. A second call
    // while one runs returns at once.
    [[nodiscard]] QCoro::Task<> requestInitialPermissionsOnce();
    // Asks again for one permission, whatever the record says, then refreshes, and gives true.
    // While another ask again runs it asks nothing and gives false at once: a second click on
    // Ask Again starts no second prompt.
    [[nodiscard]] QCoro::Task<bool> requestAgain(RequiredPermission permission);
    // The desktop's settings at the permission's page; false when none is installed.
    Q_INVOKABLE bool openSettings(vantorel::onboarding::RequiredPermission permission);

    // The record of spent automatic prompts, as stored.
    [[nodiscard]] QStringList automaticRequestRecord() const;

Q_SIGNALS:
    void changed();

private:
    bool reserveAutomaticRequest(RequiredPermission permission);
    void publish() { Q_EMIT changed(); }

    PermissionProvider& provider_;
    QSettings& defaults_;
    std::function<bool()> readRecordsAudio_;
    bool screenRecording_ = false;
    bool microphone_ = false;
    bool accessibility_ = false;
    bool hasRead_ = false;
    bool isRequesting_ = false;
    bool automaticRequestRunning_ = false;
    bool askingAgain_ = false;
    bool recordsAudio_ = true;
};

}  // namespace vantorel::onboarding
