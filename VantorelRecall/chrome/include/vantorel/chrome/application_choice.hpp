// One application the application chooser lists (`applicationChoice`): its desktop id and the
// name it shows.
// Threading: a plain value.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vantorel::chrome {

struct ApplicationChoice {
    Q_GADGET
    QML_VALUE_TYPE(applicationChoice)
    Q_PROPERTY(QString bundleId MEMBER bundleId)
    Q_PROPERTY(QString name MEMBER name)

public:
    QString bundleId;
    QString name;
    bool operator==(const ApplicationChoice&) const = default;
};

}  // namespace vantorel::chrome
