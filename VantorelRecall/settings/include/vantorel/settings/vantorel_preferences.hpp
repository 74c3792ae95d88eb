// The application's own copy of interface choices kept in its settings file. The audio choice
// ("dev.vantorel.recordAudio") stands in while the daemon's settings have not arrived; it reads
// true when it was never written. Every write posts preferences-did-change on the notification
// bus it is given, so the permission coordinator sees a new audio choice at once.
// Threading: GUI thread.
#pragma once

#include <QtCore/QSettings>

#include <expected>

#include "vantorel/common/file_error.hpp"

#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::settings::VantorelPreferences {

// The application's settings file: these choices, the settings window's own flags, the onboarding
// run's flag, the permission coordinator's record, the hot-key store's and the recording pause's.
// Only the composition root opens it, once, and hands that to each of them.
[[nodiscard]] QSettings settingsFile();

// Makes the settings file, empty and owner-only, where there is none yet, its missing folders
// owner-only too. The toolkit writes the file whole through a temporary file that takes the mode
// of the file it replaces, so made here before anything is written, it is never open to others,
// not even on the very first start. Blocking: one file made, at the start before the first write.
[[nodiscard]] std::expected<void, common::FileError> makeSettingsFileOwnerOnly();

// Read and written in `settings`, the settings file the composition root opened.
[[nodiscard]] bool recordAudio(const QSettings& settings);
// Posts preferences-did-change on `bus` when one is given.
void setRecordAudio(QSettings& settings, bool on, shell::NotificationBus* bus);

}  // namespace vantorel::settings::VantorelPreferences
