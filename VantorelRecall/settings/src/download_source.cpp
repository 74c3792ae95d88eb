#include "vantorel/settings/download_source.hpp"

#include "vantorel/shell/qt_text.hpp"

namespace vantorel::settings {

DownloadSource shownDownloadSource(std::string_view endpoint, bool editingCustom) noexcept {
    if (editingCustom) return DownloadSource::custom;
    if (endpoint.empty()) return DownloadSource::official;
    return endpoint == kMirrorEndpoint ? DownloadSource::mirror : DownloadSource::custom;
}

std::string_view optionId(DownloadSource source) noexcept {
    switch (source) {
        case DownloadSource::official:
            return {};
        case DownloadSource::mirror:
            return kMirrorEndpoint;
        case DownloadSource::custom:
            return "custom";
    }
    return {};
}

bool isCustomOption(std::string_view id) noexcept {
    return id == optionId(DownloadSource::custom);
}

std::array<MenuChoice, 3> downloadSourceChoices() noexcept {
    return {{{optionId(DownloadSource::official), "huggingface.co \u00b7 official"},
             {optionId(DownloadSource::mirror), "hf-mirror.com \u00b7 mirror"},
             {optionId(DownloadSource::custom), "Custom endpoint\u2026"}}};
}

QString SettingsDownloadSource::shownOption(const QString& endpoint, bool editingCustom) const {
    return shell::q(optionId(shownDownloadSource(endpoint.toStdString(), editingCustom)));
}

bool SettingsDownloadSource::isCustom(const QString& id) const {
    return isCustomOption(id.toStdString());
}

}  // namespace vantorel::settings
