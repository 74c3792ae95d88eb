#include "vantorel/settings/settings_page_list.hpp"

#include "vantorel/settings/settings_labels.hpp"

namespace vantorel::settings {
namespace {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QVariantList SettingsPageList::visiblePages(bool developerOptionsEnabled) const {
    QVariantList out;
    for (const auto page : settings::visiblePages(developerOptionsEnabled)) {
        out.push_back(QVariantMap{{"id", q(rawValue(page))},
                                  {"title", q(settings::title(page))},
                                  {"symbol", q(settings::symbol(page, false))},
                                  {"selectedSymbol", q(settings::symbol(page, true))}});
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
