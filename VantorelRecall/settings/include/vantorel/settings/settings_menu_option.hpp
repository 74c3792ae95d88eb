// One option of a settings menu (`settingsMenuOption`): the id the menu reports when it is chosen
// and the title it shows; and the fixed options of the value code (MenuChoice) as views read them.
// Threading: plain values.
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

public:
    QString id;
    QString title;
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

}  // namespace vantorel::settings
