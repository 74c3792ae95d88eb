// A user's pause kept in settings of the test's own, never in the application's, for the control
// models the tests make.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include "vantorel/overlay/user_recording_pause.hpp"

namespace vantorel::recall_testing {

struct PrivateRecordingPause {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::UserRecordingPause pause{settings, overlay::UserRecordingPause::defaultStorageKey};
};

}  // namespace vantorel::recall_testing
