// One option of a settings menu (`settingsMenuOption`): the id the menu reports when it is chosen
// and the title it shows.
// Threading: a plain value.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vantorel::settings {

struct SettingsMenuOption {
    Q_GADGET
    QML_VALUE_TYPE(settingsMenuOption)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)

public:
    QString id;
    QString title;
    bool operator==(const SettingsMenuOption&) const = default;
};

}  // namespace vantorel::settings
