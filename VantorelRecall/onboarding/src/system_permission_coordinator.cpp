#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"

#include <QtCore/QSet>

#include <algorithm>

#include "vantorel/shell/notification_bus.hpp"

// Every awaited task is named before the co_await (co_await_operand.hpp),
// and awaited through the owner's load scope: the owner may be gone by the time a provider answers.
namespace vantorel::onboarding {

SystemPermissionCoordinator::SystemPermissionCoordinator(PermissionProvider& provider, QSettings& defaults,
                                                         std::function<bool()> recordsAudio,
                                                         shell::NotificationBus& bus, QObject* parent)
    : QObject(parent), provider_(provider), defaults_(defaults), readRecordsAudio_(std::move(recordsAudio)) {
    recordsAudio_ = readRecordsAudio_();
    // Queued: a preference written inside another observer's turn is read after it.
    connect(
        &bus, &shell::NotificationBus::preferencesDidChange, this,
        [this] {
            recordsAudio_ = readRecordsAudio_();
            publish();
        },
        Qt::QueuedConnection);
}

bool SystemPermissionCoordinator::isGranted(RequiredPermission permission) const noexcept {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return screenRecording_;
        case RequiredPermission::Microphone:
            return microphone_;
        case RequiredPermission::Accessibility:
            return accessibility_;
    }
    return false;
}

QString SystemPermissionCoordinator::panelTitle() const {
    return permissionPanelContent(screenRecording_, microphone_, accessibility_, recordsAudio_).title;
}

QString SystemPermissionCoordinator::panelExplanation() const {
    return permissionPanelContent(screenRecording_, microphone_, accessibility_, recordsAudio_).explanation;
}

QVariantList SystemPermissionCoordinator::panelRows() const {
    QVariantList rows;
    for (const auto& row : permissionPanelContent(screenRecording_, microphone_, accessibility_, recordsAudio_).rows) {
        rows << QVariant::fromValue(PermissionPanelEntry{.permission = row.permission,
                                                         .title = permissionTitle(row.permission),
                                                         .symbol = permissionSymbol(row.permission),
                                                         .granted = row.granted});
    }
    return rows;
}

void SystemPermissionCoordinator::refresh() {
    [[maybe_unused]] auto running = refreshTask();
}

QCoro::Task<> SystemPermissionCoordinator::refreshTask() {
    const shell::WaitScope scope(this);
    auto screen = provider_.screenRecordingGranted();
    auto screenGrantedLoaded = co_await scope.wait(std::move(screen));
    if (!screenGrantedLoaded) co_return;
    const bool screenGranted = *screenGrantedLoaded;
    screenRecording_ = screenGranted;
    publish();
    auto microphone = provider_.microphoneAuthorization();
    auto statusLoaded = co_await scope.wait(std::move(microphone));
    if (!statusLoaded) co_return;
    const auto status = *statusLoaded;
    microphone_ = status == MicrophoneAuthorization::authorized;
    publish();
    auto accessibility = provider_.accessibilityTrusted();
    auto trustedLoaded = co_await scope.wait(std::move(accessibility));
    if (!trustedLoaded) co_return;
    const bool trusted = *trustedLoaded;
    accessibility_ = trusted;
    hasRead_ = true;
    publish();
}

QStringList SystemPermissionCoordinator::automaticRequestRecord() const {
    const auto stored = defaults_.value(automaticRequestKey);
    // The settings file writes a one-entry list as a plain text.
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QString) {
        return stored.toStringList();
    }
    return {};
}

bool SystemPermissionCoordinator::reserveAutomaticRequest(RequiredPermission permission) {
    const auto record = automaticRequestRecord();
    auto entries = QSet<QString>(record.begin(), record.end());
    const auto raw = rawValue(permission);
    if (entries.contains(raw)) return false;
    entries.insert(raw);
    QStringList sorted(entries.begin(), entries.end());
    std::sort(sorted.begin(), sorted.end());
    defaults_.setValue(automaticRequestKey, sorted);
    defaults_.sync();
    return true;
}

QCoro::Task<> SystemPermissionCoordinator::requestInitialPermissionsOnce() {
    if (automaticRequestRunning_) co_return;
    const shell::WaitScope scope(this);
    // Held from here: the first refresh suspends too, and a second call meanwhile must not start
    // a run. What observers see as isRequesting starts only once something is to be asked.
    automaticRequestRunning_ = true;
    auto first = refreshTask();
    if (!co_await scope.wait(std::move(first))) co_return;
    if (allGranted()) {
        automaticRequestRunning_ = false;
        co_return;
    }
    isRequesting_ = true;
    publish();

    if (!screenRecording_ && reserveAutomaticRequest(RequiredPermission::ScreenRecording)) {
        auto request = provider_.requestScreenRecording();
        auto grantedLoaded = co_await scope.wait(std::move(request));
        if (!grantedLoaded) co_return;
        const bool granted = *grantedLoaded;
        screenRecording_ = granted;
        publish();
    }

    auto readMicrophone = provider_.microphoneAuthorization();
    auto statusLoaded = co_await scope.wait(std::move(readMicrophone));
    if (!statusLoaded) co_return;
    const auto status = *statusLoaded;
    bool microphone = status == MicrophoneAuthorization::authorized;
    if (status == MicrophoneAuthorization::notDetermined && reserveAutomaticRequest(RequiredPermission::Microphone)) {
        auto request = provider_.requestMicrophone();
        auto microphoneLoaded = co_await scope.wait(std::move(request));
        if (!microphoneLoaded) co_return;
        microphone = *microphoneLoaded;
    }
    microphone_ = microphone;
    publish();

    if (!accessibility_ && reserveAutomaticRequest(RequiredPermission::Accessibility)) {
        auto request = provider_.requestAccessibility();
        if (!co_await scope.wait(std::move(request))) co_return;
    }

    auto last = refreshTask();
    if (!co_await scope.wait(std::move(last))) co_return;
    isRequesting_ = false;
    automaticRequestRunning_ = false;
    publish();
}

QCoro::Task<bool> SystemPermissionCoordinator::requestAgain(RequiredPermission permission) {
    if (askingAgain_) co_return false;
    const shell::WaitScope scope(this);
    askingAgain_ = true;
    switch (permission) {
        case RequiredPermission::ScreenRecording: {
            auto request = provider_.requestScreenRecording();
            auto grantedLoaded = co_await scope.wait(std::move(request));
            if (!grantedLoaded) co_return false;
            const bool granted = *grantedLoaded;
            screenRecording_ = granted;
            publish();
            break;
        }
        case RequiredPermission::Microphone: {
            auto read = provider_.microphoneAuthorization();
            auto statusLoaded = co_await scope.wait(std::move(read));
            if (!statusLoaded) co_return false;
            const auto status = *statusLoaded;
            if (status == MicrophoneAuthorization::notDetermined) {
                auto request = provider_.requestMicrophone();
                auto grantedLoaded = co_await scope.wait(std::move(request));
                if (!grantedLoaded) co_return false;
                const bool granted = *grantedLoaded;
                microphone_ = granted;
                publish();
            }
            break;
        }
        case RequiredPermission::Accessibility: {
            auto request = provider_.requestAccessibility();
            if (!co_await scope.wait(std::move(request))) co_return false;
            break;
        }
    }
    auto refreshed = refreshTask();
    if (co_await scope.wait(std::move(refreshed))) askingAgain_ = false;
    co_return true;
}

bool SystemPermissionCoordinator::openSettings(RequiredPermission permission) {
    return provider_.openSettings(permission);
}

}  // namespace vantorel::onboarding
