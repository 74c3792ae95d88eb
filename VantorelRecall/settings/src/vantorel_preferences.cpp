#include "vantorel/settings/vantorel_preferences.hpp"

#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::settings::VantorelPreferences {
namespace {

constexpr auto kRecordAudioKey = "dev.vantorel.recordAudio";

}  // namespace

QSettings settingsFile() {
    return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
}

bool recordAudio() {
    return settingsFile().value(kRecordAudioKey, true).toBool();
}

void setRecordAudio(bool on) {
    settingsFile().setValue(kRecordAudioKey, on);
    shell::NotificationBus::shared().post(shell::Notification::preferencesDidChange);
}

}  // namespace vantorel::settings::VantorelPreferences
