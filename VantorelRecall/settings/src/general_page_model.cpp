#include "vantorel/settings/general_page_model.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <algorithm>
#include <utility>

#include "vantorel/chrome/application_choice.hpp"
#include "vantorel/common/byte_count.hpp"
#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/settings/privacy_catalog.hpp"
#include "vantorel/settings/settings_menu_option.hpp"
#include "vantorel/settings/settings_labels.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"

// A task started with a settings update or a lambda is named before it is awaited (co_await_operand.hpp).
namespace vantorel::settings {

using recall_client::AppSettings;
using shell::q;

namespace {

// How a language menu names an entry: the follow-system entry in the interface's language (its
// text goes through the translator), any other language by its own name.
QString languageMenuTitle(const recall_client::LanguageOption& option) {
    return recall_client::isAutoLanguage(option) ? QCoreApplication::translate("VantorelSettings", "Follow system")
                                                 : q(option.native_name);
}

// The daemon's scope of a span; nothing for a value QML made up.
std::optional<recall_client::HistoryScope> historyScope(HistorySpan span) {
    switch (span) {
        case HistorySpan::LastHour:
            return recall_client::HistoryScope::lastHour;
        case HistorySpan::Today:
            return recall_client::HistoryScope::today;
        case HistorySpan::All:
            return recall_client::HistoryScope::all;
    }
    return std::nullopt;
}

QVariantList languageEntries(const AppSettings& settings, const std::string& selected) {
    QVariantList out;
    for (const auto& option : recall_client::languagePickerOptions(settings, selected)) {
        out.push_back(
            QVariant::fromValue(SettingsMenuOption{.id = q(option.code), .title = languageMenuTitle(option)}));
    }
    return out;
}

}  // namespace

GeneralPageModel::GeneralPageModel(SettingsViewState& state, QObject* parent) : QObject(parent), state_(state) {
    connect(&state_, &SettingsViewState::changed, this, &GeneralPageModel::publish);
    if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
    publish();
}

bool GeneralPageModel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LanguageChange) publish();
    return QObject::eventFilter(watched, event);
}

// ---- derived values ----

void GeneralPageModel::publish() {
    const auto& settings = state_.settings();
    publishValue(*this, shown_.recordAudio,
                 settings ? settings->record_audio : VantorelPreferences::recordAudio(state_.environment().preferences),
                 &GeneralPageModel::recordAudioChanged);
    publishValue(*this, shown_.isUpdatingAudio, isUpdatingAudio_, &GeneralPageModel::isUpdatingAudioChanged);
    const auto ui = settings ? settings->ui_language : std::string(AppSettings::kDefaultLanguage);
    const auto summary = settings ? settings->summary_language : std::string(AppSettings::kDefaultLanguage);
    publishValue(*this, shown_.uiLanguage, q(ui), &GeneralPageModel::uiLanguageChanged);
    publishValue(*this, shown_.summaryLanguage, q(summary), &GeneralPageModel::summaryLanguageChanged);
    const auto languages = settings.value_or(AppSettings{});
    publishValue(*this, shown_.uiLanguageOptions, languageEntries(languages, ui),
                 &GeneralPageModel::uiLanguageOptionsChanged);
    publishValue(*this, shown_.summaryLanguageOptions, languageEntries(languages, summary),
                 &GeneralPageModel::summaryLanguageOptionsChanged);
    publishValue(*this, shown_.isUpdatingLanguage, isUpdatingLanguage_, &GeneralPageModel::isUpdatingLanguageChanged);
    publishValue(*this, shown_.excludedApps, excludedAppEntries(), &GeneralPageModel::excludedAppsChanged);
    publishValue(*this, shown_.installedApps, installedAppEntries(), &GeneralPageModel::installedAppsChanged);
    QStringList domains;
    if (settings) {
        for (const auto& domain : settings->exclusion_rules.of(common::ExclusionKind::WebDomain))
            domains.push_back(q(domain));
    }
    publishValue(*this, shown_.excludedDomains, domains, &GeneralPageModel::excludedDomainsChanged);
    publishValue(*this, shown_.isUpdatingExclusions, isUpdatingExclusions_,
                 &GeneralPageModel::isUpdatingExclusionsChanged);
    publishValue(*this, shown_.storage, storageFigures(), &GeneralPageModel::storageChanged);
    publishValue(*this, shown_.storageLimitBytes,
                 static_cast<double>(settings ? settings->storage_limit_bytes : AppSettings::kDefaultStorageLimitBytes),
                 &GeneralPageModel::storageLimitBytesChanged);
    QVariantList limits;
    for (const auto bytes :
         settings::storageLimitOptions(settings ? std::optional(settings->storage_limit_bytes) : std::nullopt)) {
        limits.push_back(QVariant::fromValue(
            SettingsMenuOption{.id = QString::number(bytes), .title = q(common::format_byte_count(bytes))}));
    }
    publishValue(*this, shown_.storageLimitOptions, limits, &GeneralPageModel::storageLimitOptionsChanged);
    publishValue(*this, shown_.isUpdatingStorageLimit, isUpdatingStorageLimit_,
                 &GeneralPageModel::isUpdatingStorageLimitChanged);
    publishValue(*this, shown_.isClearingHistory, isClearingHistory_, &GeneralPageModel::isClearingHistoryChanged);
}

std::vector<std::string> GeneralPageModel::excludedBundleIdList() const {
    const auto& settings = state_.settings();
    if (!settings) return {};
    auto ids =
        VantorelPrivacyCatalog::installedBundleIds(settings->protected_bundle_ids, state_.environment().isInstalled);
    ids.insert(ids.end(), settings->exclusion_rules.of(common::ExclusionKind::Application).begin(),
               settings->exclusion_rules.of(common::ExclusionKind::Application).end());
    std::vector<std::string> unique;
    for (auto& id : ids) {
        if (std::ranges::find(unique, id) == unique.end()) unique.push_back(std::move(id));
    }
    std::ranges::stable_sort(unique, [this](const auto& a, const auto& b) {
        return appDisplayName(a).toStdU16String() < appDisplayName(b).toStdU16String();
    });
    return unique;
}

QString GeneralPageModel::appDisplayName(const std::string& bundleId) const {
    const auto& environment = state_.environment();
    if (environment.isInstalled(bundleId)) {
        const auto name = environment.applicationName(q(bundleId));
        if (!name.isEmpty()) return name;
    }
    if (const auto name = VantorelPrivacyCatalog::protectedName(bundleId)) return q(*name);
    return q(bundleId);
}

QVariantList GeneralPageModel::excludedAppEntries() const {
    const auto& settings = state_.settings();
    QVariantList out;
    for (const auto& id : excludedBundleIdList()) {
        const bool isProtected =
            settings && std::ranges::find(settings->protected_bundle_ids, id) != settings->protected_bundle_ids.end();
        out.push_back(QVariant::fromValue(ExcludedApplication{.bundleId = q(id),
                                                              .name = appDisplayName(id),
                                                              .icon = state_.environment().applicationIcon(q(id)),
                                                              .isProtected = isProtected}));
    }
    return out;
}

QVariantList GeneralPageModel::installedAppEntries() const {
    const auto& environment = state_.environment();
    QVariantList out;
    const auto excluded = excludedBundleIdList();
    for (const auto& [id, name] : environment.applications()) {
        if (id == VantorelPrivacyCatalog::ownBundleId || std::ranges::find(excluded, id) != excluded.end()) continue;
        out.push_back(QVariant::fromValue(chrome::ApplicationChoice{.bundleId = q(id), .name = q(name)}));
    }
    return out;
}

StorageFigures GeneralPageModel::storageFigures() const {
    const auto& storage = state_.storage();
    QVariantList segments;
    std::uint64_t total = 0;
    const auto parts = storageSegments(storage);
    for (const auto& segment : parts) total += segment.bytes;
    for (const auto& segment : parts) {
        segments.push_back(
            QVariant::fromValue(StorageSegmentEntry{.kind = segment.kind,
                                                    .title = q(segment.title),
                                                    .bytesText = q(common::format_byte_count(segment.bytes)),
                                                    .bytes = segment.bytes}));
    }
    return {.freeText = q(common::format_byte_count(storage.volumeFree)),
            .totalText = q(common::format_byte_count(storage.vantorelBytes())),
            .diskShareText = q(storage.diskShareText()),
            .segments = segments,
            .segmentsText = q(storageAccessibilityText(parts)),
            .segmentsBytes = total};
}

double StorageFigures::segmentGap() const {
    return kStorageBarGap;
}

double StorageFigures::segmentWidth(int index, double barWidth) const {
    if (index < 0 || index >= segments.size()) return 0;
    return settings::segmentWidth(segments[index].value<StorageSegmentEntry>().bytes, segmentsBytes,
                                  static_cast<std::size_t>(segments.size()), barWidth);
}

QString GeneralPageModel::languageLabel(const std::string& code) const {
    const auto& settings = state_.settings();
    if (!settings) return q(code);
    for (const auto& option : settings->language_options) {
        if (option.code == code) return languageMenuTitle(option);
    }
    return q(code);
}

// ---- audio, limit, languages, history ----

QCoro::Task<> GeneralPageModel::setRecordAudioTask(bool on) {
    if (recordAudio() == on) co_return;
    isUpdatingAudio_ = true;
    VantorelPreferences::setRecordAudio(state_.environment().preferences, on, state_.environment().preferencesBus);
    state_.publish();
    auto sending = state_.sendUpdate({.recordAudio = on});
    const auto reply = co_await std::move(sending);
    if (reply) {
        state_.takeMessage(on ? QStringLiteral("Audio recording is on.")
                              : QStringLiteral("Audio recording is off. Existing recordings stay in your vault."));
    } else {
        const auto& held = state_.settings();
        VantorelPreferences::setRecordAudio(state_.environment().preferences, held ? held->record_audio : !on,
                                            state_.environment().preferencesBus);
        state_.takeMessage(failureText(reply));
    }
    isUpdatingAudio_ = false;
    state_.publish();
}

void GeneralPageModel::setStorageLimitBytes(double bytes) {
    if (!(bytes >= 0) || bytes > 1.8e19) return;
    setStorageLimitBytesTask(static_cast<std::uint64_t>(bytes));
}

QCoro::Task<> GeneralPageModel::setStorageLimitBytesTask(std::uint64_t bytes) {
    if (state_.settings() && state_.settings()->storage_limit_bytes == bytes) co_return;
    isUpdatingStorageLimit_ = true;
    state_.publish();
    auto sending = state_.sendUpdate({.storageLimitBytes = bytes});
    const auto reply = co_await std::move(sending);
    if (reply) {
        co_await state_.measureStorage();
        state_.takeMessage(QStringLiteral("Memory limit set to %1.").arg(q(common::format_byte_count(bytes))));
    } else {
        state_.takeMessage(failureText(reply));
    }
    isUpdatingStorageLimit_ = false;
    state_.publish();
}

void GeneralPageModel::setUiLanguage(const QString& code) {
    if (state_.settings() && q(state_.settings()->ui_language) == code) return;
    persistLanguageTask(code.toStdString(), std::nullopt);
}

void GeneralPageModel::setSummaryLanguage(const QString& code) {
    if (state_.settings() && q(state_.settings()->summary_language) == code) return;
    persistLanguageTask(std::nullopt, code.toStdString());
}

QCoro::Task<> GeneralPageModel::persistLanguageTask(std::optional<std::string> ui, std::optional<std::string> summary) {
    isUpdatingLanguage_ = true;
    state_.publish();
    auto sending = state_.sendUpdate({.uiLanguage = ui, .summaryLanguage = summary});
    const auto reply = co_await std::move(sending);
    if (!reply)
        state_.takeMessage(failureText(reply));
    else if (ui)
        state_.takeMessage(QStringLiteral("Interface language set to %1.").arg(languageLabel(*ui)));
    else if (summary)
        state_.takeMessage(QStringLiteral("Summary language set to %1.").arg(languageLabel(*summary)));
    isUpdatingLanguage_ = false;
    state_.publish();
}

QCoro::Task<> GeneralPageModel::clearHistoryTask(HistorySpan span) {
    const auto parsed = historyScope(span);
    if (!parsed) co_return;
    isClearingHistory_ = true;
    state_.publish();
    const auto daemon = state_.client();
    const shell::LoadScope scope(state_.calls(), this);
    auto replyLoaded = co_await scope.call(
        [](SettingsViewState::Client& asked, recall_client::HistoryScope span) { return asked.clearHistory(span); },
        daemon, *parsed);
    if (!replyLoaded) co_return;
    const auto& reply = *replyLoaded;
    if (reply) {
        state_.takeMessage(
            QStringLiteral("Deleted %1 moment%2.").arg(reply->deleted).arg(reply->deleted == 1 ? "" : "s"));
    } else {
        state_.takeMessage(failureText(reply));
    }
    isClearingHistory_ = false;
    state_.publish();
    if (reply) Q_EMIT historyCleared();
}

// ---- exclusions ----

QCoro::Task<> GeneralPageModel::saveExclusions(common::ExclusionKind kind, std::vector<std::string> rules,
                                               QString success, QString dropped) {
    isUpdatingExclusions_ = true;
    state_.publish();
    const auto before = state_.settings() ? state_.settings()->exclusion_rules.of(kind) : std::vector<std::string>{};
    recall_client::SettingsUpdate update;
    update.exclusions.set(kind, std::move(rules));
    auto sending = state_.sendUpdate(std::move(update));
    const auto reply = co_await std::move(sending);
    if (reply && !dropped.isEmpty() && reply->exclusion_rules.of(kind) == before) success = std::move(dropped);
    state_.takeMessage(reply ? success : failureText(reply));
    isUpdatingExclusions_ = false;
    state_.publish();
}

std::vector<std::string> GeneralPageModel::listedRules(common::ExclusionKind kind) const {
    if (kind == common::ExclusionKind::Application) return excludedBundleIdList();
    const auto& settings = state_.settings();
    return settings ? settings->exclusion_rules.of(kind) : std::vector<std::string>{};
}

QString GeneralPageModel::ruleName(common::ExclusionKind kind, const std::string& rule) const {
    return kind == common::ExclusionKind::Application ? appDisplayName(rule) : q(rule);
}

void GeneralPageModel::exclude(ExclusionKind kind, const QString& text) {
    if (const auto rules = rulesKind(kind)) excludeTask(*rules, text);
}

void GeneralPageModel::include(ExclusionKind kind, const QString& rule) {
    if (const auto rules = rulesKind(kind)) includeTask(*rules, rule);
}

// Without settings there is no stored list to build on: a list made from nothing would erase
// the daemon's, so the change waits for a refresh.
QCoro::Task<> GeneralPageModel::excludeTask(common::ExclusionKind kind, QString text) {
    using common::ExclusionKind::Application;
    // An application comes from the chooser as its id; a domain is typed.
    const auto entry = (kind == Application ? text : text.trimmed()).toStdString();
    if (entry.empty()) co_return;
    if (!state_.settings()) {
        state_.setMessage(QStringLiteral("Settings are not loaded yet. Refresh and try again."));
        co_return;
    }
    auto list = listedRules(kind);
    QString dropped;
    switch (kind) {
        case Application:
            if (std::ranges::find(list, entry) != list.end()) co_return;
            if (entry == VantorelPrivacyCatalog::ownBundleId) {
                state_.setMessage(QStringLiteral("Vantorel does not record its own window."));
                co_return;
            }
            break;
        case common::ExclusionKind::WebDomain:
            // The daemon keeps only what names a web domain, in its own form, read here as it
            // reads it. A text that names a domain already listed leaves the list as it was and
            // is excluded; any other that leaves it so was dropped, and saying it was excluded
            // would leave its pages recorded unawares.
            if (const auto rule = common::ExclusionRules::parse(kind, entry);
                !rule || std::ranges::find(list, *rule) == list.end()) {
                dropped = QString::fromUtf8(
                              "“%1” is not a web domain, so nothing was excluded. Enter one such as "
                              "bank.example.com.")
                              .arg(q(entry));
            }
            break;
    }
    list.push_back(entry);
    auto saving = saveExclusions(kind, std::move(list), QStringLiteral("Excluded %1.").arg(ruleName(kind, entry)),
                                 std::move(dropped));
    co_await std::move(saving);
}

QCoro::Task<> GeneralPageModel::includeTask(common::ExclusionKind kind, QString rule) {
    using common::ExclusionKind::Application;
    const auto& settings = state_.settings();
    if (!settings) co_return;
    const auto entry = rule.toStdString();
    if (kind == Application &&
        std::ranges::find(settings->protected_bundle_ids, entry) != settings->protected_bundle_ids.end()) {
        state_.setMessage(QStringLiteral("Password managers and system credential apps are always excluded."));
        co_return;
    }
    auto list = listedRules(kind);
    std::erase(list, entry);
    const auto said =
        kind == Application ? QStringLiteral("Included %1 again.") : QStringLiteral("Including %1 again.");
    auto saving = saveExclusions(kind, std::move(list), said.arg(ruleName(kind, entry)));
    co_await std::move(saving);
}

}  // namespace vantorel::settings
