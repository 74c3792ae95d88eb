#include "vantorel/settings/settings_page_list.hpp"

#include "vantorel/settings/settings_labels.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::settings {
namespace {

using shell::q;

}  // namespace

QVariantList SettingsPageList::visiblePages(bool developerOptionsEnabled) const {
    QVariantList out;
    for (const auto page : settings::visiblePages(developerOptionsEnabled)) {
        out.push_back(QVariant::fromValue(SettingsPageEntry{.page = page,
                                                            .title = q(settings::title(page)),
                                                            .symbol = q(settings::symbol(page, false)),
                                                            .selectedSymbol = q(settings::symbol(page, true))}));
    }
    return out;
}

VantorelSettingsPage SettingsPageList::shownPage(VantorelSettingsPage selected, bool developerOptionsEnabled) const {
    return settings::shownPage(selected, developerOptionsEnabled);
}

QString SettingsPageList::title(VantorelSettingsPage page) const {
    return q(settings::title(page));
}

}  // namespace vantorel::settings
