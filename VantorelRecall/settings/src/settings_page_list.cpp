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
        out.push_back(QVariant::fromValue(SettingsPageEntry{.id = q(rawValue(page)),
                                                            .title = q(settings::title(page)),
                                                            .symbol = q(settings::symbol(page, false)),
                                                            .selectedSymbol = q(settings::symbol(page, true))}));
    }
    return out;
}

QString SettingsPageList::shownPage(const QString& selected, bool developerOptionsEnabled) const {
    const auto page = settingsPageFromRaw(selected.toStdString()).value_or(VantorelSettingsPage::general);
    return q(rawValue(settings::shownPage(page, developerOptionsEnabled)));
}

QString SettingsPageList::title(const QString& page) const {
    return q(settings::title(settingsPageFromRaw(page.toStdString()).value_or(VantorelSettingsPage::general)));
}

}  // namespace vantorel::settings
