#include "vantorel/overlay/user_recording_pause.hpp"

namespace vantorel::overlay {

UserRecordingPause::UserRecordingPause(QSettings& settings, QString storageKey)
    : settings_(settings), storageKey_(std::move(storageKey)) {}

bool UserRecordingPause::isPaused() const {
    return settings_.value(storageKey_, false).toBool();
}

void UserRecordingPause::set(bool paused) {
    if (paused) {
        settings_.setValue(storageKey_, true);
    } else {
        settings_.remove(storageKey_);
    }
    settings_.sync();
}

}  // namespace vantorel::overlay
