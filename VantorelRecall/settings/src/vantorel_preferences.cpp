#include "vantorel/settings/vantorel_preferences.hpp"

#include <QtCore/QSettings>

#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::settings::VantorelPreferences {
namespace {

constexpr auto kRecordAudioKey = "dev.vantorel.recordAudio";

QSettings preferences() {
    return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
}

}  // namespace

bool recordAudio() {
    return preferences().value(kRecordAudioKey, true).toBool();
}

void setRecordAudio(bool on) {
    preferences().setValue(kRecordAudioKey, on);
    shell::NotificationBus::shared().post(shell::Notification::preferencesDidChange);
}

}  // namespace vantorel::settings::VantorelPreferences
