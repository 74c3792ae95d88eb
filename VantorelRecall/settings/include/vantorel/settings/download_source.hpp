// The download-source menu of the AI Models page: its three options (the hub's own endpoint, the
// public mirror, a custom endpoint) and which of them the menu shows.
// Threading: pure functions, callable from any thread; the QML singleton on the GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <string_view>

#include "vantorel/settings/settings_menu_option.hpp"

namespace vantorel::settings {

enum class DownloadSource { official, mirror, custom };

inline constexpr std::string_view kMirrorEndpoint = "https://hf-mirror.com";

// "custom" while a custom endpoint is being typed; else the option of the stored endpoint: the
// official one when it is empty, the mirror when it is the mirror's address exactly, any other
// address custom.
[[nodiscard]] DownloadSource shownDownloadSource(std::string_view endpoint, bool editingCustom) noexcept;
// The option's id in the menu: the empty text, the mirror's address, or "custom".
[[nodiscard]] std::string_view optionId(DownloadSource source) noexcept;
// Whether the option `id` is the custom endpoint's: choosing it opens the address field instead of
// storing the id as the endpoint, and the field shows while it is the option shown.
[[nodiscard]] bool isCustomOption(std::string_view id) noexcept;
// The menu's three options in the order shown.
[[nodiscard]] std::array<MenuChoice, 3> downloadSourceChoices() noexcept;

class SettingsDownloadSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each a SettingsMenuOption.
    Q_PROPERTY(QVariantList options READ options CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] QVariantList options() const { return menuOptions(downloadSourceChoices()); }
    // The id of the option shown (shownDownloadSource).
    Q_INVOKABLE QString shownOption(const QString& endpoint, bool editingCustom) const;
    // isCustomOption.
    Q_INVOKABLE bool isCustom(const QString& id) const;
};

}  // namespace vantorel::settings
