// The settings pages as the views list them: {id, title, symbol, selectedSymbol} of each visible
// page in sidebar order, and the page to show when the selected one is no longer listed.
// Threading: GUI thread (a QML singleton over pure functions).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantorel::settings {

class SettingsPageList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantList visiblePages(bool developerOptionsEnabled) const;
    Q_INVOKABLE QString shownPage(const QString& selected, bool developerOptionsEnabled) const;
    Q_INVOKABLE QString title(const QString& page) const;
};

}  // namespace vantorel::settings
