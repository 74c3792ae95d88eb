// Whether the user paused recording (the status button, the tray's Pause), kept in the settings
// across launches, so that no automatic start (launch, re-activation, a daemon restart, wake)
// undoes it: only the user's own resume clears it.
// GUI thread only.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>

namespace vantorel::overlay {

class UserRecordingPause {
public:
    static constexpr auto defaultStorageKey = "dev.vantorel.recording.paused-by-user.v1";

    UserRecordingPause(QSettings& settings, QString storageKey);

    bool isPaused() const;
    void set(bool paused);

private:
    QSettings& settings_;
    QString storageKey_;
};

}  // namespace vantorel::overlay
