#include "vantorel/settings/vantorel_preferences.hpp"

#include <filesystem>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"

namespace vantorel::settings::VantorelPreferences {
namespace {

constexpr auto kRecordAudioKey = "dev.vantorel.recordAudio";

}  // namespace

QSettings settingsFile() {
    return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
}

std::expected<void, common::FileError> makeSettingsFileOwnerOnly() {
    const std::filesystem::path file = settingsFile().fileName().toStdString();
    if (auto folder = common::create_private_directories(file.parent_path()); !folder) return folder;
    auto made = common::write_new_file(file, std::span<const std::uint8_t>{}, 0600);
    if (!made && made.error().code == std::errc::file_exists) return {};
    return made;
}

bool recordAudio(const QSettings& settings) {
    return settings.value(kRecordAudioKey, true).toBool();
}

void setRecordAudio(QSettings& settings, bool on, shell::NotificationBus* bus) {
    settings.setValue(kRecordAudioKey, on);
    if (bus) bus->post(shell::Notification::preferencesDidChange);
}

}  // namespace vantorel::settings::VantorelPreferences
