// One option of a settings menu (`settingsMenuOption`): the id the menu reports when it is chosen,
// the title it shows, and why it cannot be chosen in this build (empty when it can); the fixed options of the value
// code (MenuChoice) as views read them; and which option a menu shows as selected (the SettingsMenu singleton).
// Threading: plain values and pure functions; the QML singleton on the GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <span>
#include <string_view>

#include "vantorel/shell/qt_text.hpp"

namespace vantorel::settings {

struct SettingsMenuOption {
    Q_GADGET
    QML_VALUE_TYPE(settingsMenuOption)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString unavailableReason MEMBER unavailableReason)

public:
    QString id;
    QString title;
    QString unavailableReason;
    bool operator==(const SettingsMenuOption&) const = default;
};

// A fixed option of a menu, as the value code lists it.
struct MenuChoice {
    std::string_view id;
    std::string_view title;
    bool operator==(const MenuChoice&) const = default;
};

// Each choice as a SettingsMenuOption, in order.
[[nodiscard]] inline QVariantList menuOptions(std::span<const MenuChoice> choices) {
    QVariantList options;
    for (const auto& choice : choices) {
        options.push_back(
            QVariant::fromValue(SettingsMenuOption{.id = shell::q(choice.id), .title = shell::q(choice.title)}));
    }
    return options;
}

// The index of the first of `options` (SettingsMenuOption values) whose id is `id`; -1 when none is.
[[nodiscard]] int menuOptionIndex(const QVariantList& options, const QString& id);

class SettingsMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // menuOptionIndex: the option a menu shows as selected.
    Q_INVOKABLE int selectedIndex(const QVariantList& options, const QString& selection) const {
        return menuOptionIndex(options, selection);
    }
};

}  // namespace vantorel::settings
