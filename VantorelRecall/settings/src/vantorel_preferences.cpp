#include "vantorel/settings/vantorel_preferences.hpp"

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

void setRecordAudio(bool on, shell::NotificationBus* bus) {
    settingsFile().setValue(kRecordAudioKey, on);
    if (bus) bus->post(shell::Notification::preferencesDidChange);
}

}  // namespace vantorel::settings::VantorelPreferences
