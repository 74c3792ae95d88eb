// The Advanced page's key listener for the developer unlock phrase: the page hands it each key
// press; presses with Ctrl, Alt or Meta and automatic repeats pass untouched, phrase letters are
// swallowed, and `unlocked` is raised on the press that completes the phrase.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include "vantorel/settings/developer_unlock.hpp"

namespace vantorel::settings {

class SettingsUnlockMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // True when the press is swallowed. The pauses between presses are read on the steady clock.
    Q_INVOKABLE bool keyPressed(const QString& text, int modifiers, bool isAutoRepeat);

Q_SIGNALS:
    void unlocked();

private:
    SettingsDeveloperUnlockSequence sequence_;
};

}  // namespace vantorel::settings
