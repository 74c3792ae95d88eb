// The settings pages as the views list them: each visible page in sidebar order, and the page to
// show when the selected one is no longer listed.
// Threading: GUI thread (a QML singleton over pure functions).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>

#include "vantorel/settings/settings_page.hpp"

namespace vantorel::settings {

// `settingsPageEntry`: a page, its title and sidebar symbols (plain and selected).
struct SettingsPageEntry {
    Q_GADGET
    QML_VALUE_TYPE(settingsPageEntry)
    Q_PROPERTY(vantorel::settings::SettingsPages::VantorelSettingsPage page MEMBER page)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString selectedSymbol MEMBER selectedSymbol)

public:
    VantorelSettingsPage page = VantorelSettingsPage::General;
    QString title;
    QString symbol;
    QString selectedSymbol;
    bool operator==(const SettingsPageEntry&) const = default;
};

class SettingsPageList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Each a SettingsPageEntry.
    Q_INVOKABLE QVariantList visiblePages(bool developerOptionsEnabled) const;
    Q_INVOKABLE vantorel::settings::SettingsPages::VantorelSettingsPage shownPage(
        vantorel::settings::SettingsPages::VantorelSettingsPage selected, bool developerOptionsEnabled) const;
    Q_INVOKABLE QString title(vantorel::settings::SettingsPages::VantorelSettingsPage page) const;
};

}  // namespace vantorel::settings
