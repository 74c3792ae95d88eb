#include "vantorel/settings/settings_menu_option.hpp"

namespace vantorel::settings {

int menuOptionIndex(const QVariantList& options, const QString& id) {
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options[i].value<SettingsMenuOption>().id == id) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vantorel::settings
