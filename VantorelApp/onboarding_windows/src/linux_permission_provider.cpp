#include "vantorel/app_onboarding/linux_permission_provider.hpp"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

#include <qcoro/qcorodbuspendingcall.h>

#include "vantorel/app_onboarding/accessibility_prompt.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/process_environment.hpp"

namespace vantorel::app_onboarding {

using onboarding::MicrophoneAuthorization;
using onboarding::RequiredPermission;

namespace {

constexpr int kBusTimeoutMs = 2000;
constexpr auto kSoundServerDeadline = std::chrono::seconds(2);

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kA11yStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");

struct InputCount {
    bool listed = false;
    int inputs = 0;
};

void countSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* count = static_cast<InputCount*>(userdata);
    if (eol != 0) {
        count->listed = true;
        return;
    }
    if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) ++count->inputs;
}

}  // namespace

bool canReadRootWindow(const std::string& display) {
    auto connection = screen::DisplayConnection::open(display);
    if (!connection) return false;
    auto* xcb = connection->connection();
    const auto cookie = xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection->root(), 0, 0, 1, 1, ~0U);
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(xcb, cookie, &error),
                                                                       &std::free);
    std::free(error);
    return reply != nullptr && xcb_get_image_data_length(reply.get()) > 0;
}

MicrophoneAuthorization soundServerInputState(const std::optional<std::string>& server) {
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
    if (!loop) return MicrophoneAuthorization::restricted;
    auto* api = pa_mainloop_get_api(loop.get());
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(pa_context_new(api, "Vantorel permissions"),
                                                                     &pa_context_unref);
    if (!context) return MicrophoneAuthorization::restricted;
    if (pa_context_connect(context.get(), server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return MicrophoneAuthorization::restricted;
    }
    const auto deadline = common::steady_now() + kSoundServerDeadline;
    auto iterateUntil = [&](auto done) {
        while (!done()) {
            if (common::steady_now() >= deadline) return false;
            const auto state = pa_context_get_state(context.get());
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
            // Wakes at least every 100 ms to look at the deadline.
            if (pa_mainloop_prepare(loop.get(), 100'000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
                pa_mainloop_dispatch(loop.get()) < 0) {
                return false;
            }
        }
        return true;
    };
    const bool ready = iterateUntil([&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; });
    if (!ready) {
        pa_context_disconnect(context.get());
        return MicrophoneAuthorization::restricted;
    }
    InputCount count;
    std::unique_ptr<pa_operation, decltype(&pa_operation_unref)> listing(
        pa_context_get_source_info_list(context.get(), &countSource, &count), &pa_operation_unref);
    const bool listed = listing && iterateUntil([&] { return count.listed; });
    pa_context_disconnect(context.get());
    if (!listed) return MicrophoneAuthorization::restricted;
    return count.inputs > 0 ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

std::optional<SettingsPanelLaunch> settingsPanelLaunch(RequiredPermission permission,
                                                       const std::function<QString(const QString&)>& findProgram) {
    // Screen capture has no setting of its own here: only a session on the X display grants it.
    if (permission == RequiredPermission::ScreenRecording) return std::nullopt;
    struct Panel {
        QString program;
        QString microphone;
        QString accessibility;
    };
    const Panel panels[] = {
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound"), QStringLiteral("universal-access")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio"), QStringLiteral("kcm_access")},
    };
    for (const auto& panel : panels) {
        const auto path = findProgram(panel.program);
        if (path.isEmpty()) continue;
        return SettingsPanelLaunch{
            path, {permission == RequiredPermission::Microphone ? panel.microphone : panel.accessibility}};
    }
    return std::nullopt;
}

LinuxPermissionProvider::LinuxPermissionProvider(common::Environment environment, AccessibilityQuestion askToSwitchOn,
                                                 shell::ClientCalls calls)
    : calls_(std::move(calls)), environment_(std::move(environment)), askToSwitchOn_(std::move(askToSwitchOn)) {}

QCoro::Task<bool> LinuxPermissionProvider::screenRecordingGranted() {
    const shell::LoadScope unowned(*calls_);
    const auto granted = co_await unowned.call([] { return canReadRootWindow(); });
    co_return *granted;
}

QCoro::Task<bool> LinuxPermissionProvider::requestScreenRecording() {
    auto read = screenRecordingGranted();
    co_return co_await std::move(read);
}

QCoro::Task<MicrophoneAuthorization> LinuxPermissionProvider::microphoneAuthorization() {
    const shell::LoadScope unowned(*calls_);
    const auto state = co_await unowned.call([] { return soundServerInputState(); });
    co_return *state;
}

QCoro::Task<bool> LinuxPermissionProvider::requestMicrophone() {
    auto read = microphoneAuthorization();
    co_return (co_await std::move(read)) == MicrophoneAuthorization::authorized;
}

QCoro::Task<bool> LinuxPermissionProvider::accessibilityTrusted() {
    auto get = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface, QStringLiteral("Get"));
    get << kA11yStatus << kIsEnabled;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get, kBusTimeoutMs);
    co_await pending;
    const QDBusPendingReply<QDBusVariant> reply = pending;
    co_return !reply.isError() && reply.value().variant().toBool();
}

QCoro::Task<> LinuxPermissionProvider::requestAccessibility() {
    auto reading = accessibilityTrusted();
    if (co_await std::move(reading)) co_return;  // on already: nothing to ask
    auto asking = askToSwitchOn_();
    if (!co_await std::move(asking)) co_return;
    auto set = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kPropertiesInterface, QStringLiteral("Set"));
    set << kA11yStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(set, kBusTimeoutMs);
    co_await pending;
}

bool LinuxPermissionProvider::openSettings(RequiredPermission permission) {
    const auto path = QString::fromStdString(std::string(environment_.value("PATH").value_or("")));
    // An empty list searches the process's own PATH.
    const auto searched = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto launch = settingsPanelLaunch(
        permission, [&searched](const QString& name) { return QStandardPaths::findExecutable(name, searched); });
    if (!launch) return false;
    QProcess panel;
    panel.setProgram(launch->program);
    panel.setArguments(launch->arguments);
    panel.setProcessEnvironment(shell::processEnvironment(environment_));
    return panel.startDetached();
}

}  // namespace vantorel::app_onboarding
