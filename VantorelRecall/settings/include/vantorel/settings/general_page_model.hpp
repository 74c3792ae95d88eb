// The General page's model: audio capture, the interface and summary languages, the excluded
// applications and websites, the storage figures and limit, and deleting history. Each action
// changes only its own fields through update_settings and ends in the status line.
// Threading: GUI thread; daemon requests run on the client-call pool. The awaitable forms
// (…Task) are for tests and hosts that need to know when an action is done.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/settings/exclusion_kind.hpp"
#include "vantorel/settings/general_page_values.hpp"
#include "vantorel/settings/settings_view_state.hpp"

namespace vantorel::settings {

class GeneralPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings model makes its pages")

    Q_PROPERTY(bool recordAudio READ recordAudio NOTIFY recordAudioChanged)
    Q_PROPERTY(bool isUpdatingAudio READ isUpdatingAudio NOTIFY isUpdatingAudioChanged)
    Q_PROPERTY(QString uiLanguage READ uiLanguage NOTIFY uiLanguageChanged)
    Q_PROPERTY(QString summaryLanguage READ summaryLanguage NOTIFY summaryLanguageChanged)
    // Each language menu's options (SettingsMenuOption), the selected language among them.
    Q_PROPERTY(QVariantList uiLanguageOptions READ uiLanguageOptions NOTIFY uiLanguageOptionsChanged)
    Q_PROPERTY(QVariantList summaryLanguageOptions READ summaryLanguageOptions NOTIFY summaryLanguageOptionsChanged)
    Q_PROPERTY(bool isUpdatingLanguage READ isUpdatingLanguage NOTIFY isUpdatingLanguageChanged)
    // Each an ExcludedApplication, in display-name order.
    Q_PROPERTY(QVariantList excludedApps READ excludedApps NOTIFY excludedAppsChanged)
    // The applications that can still be excluded, each a chrome::ApplicationChoice.
    Q_PROPERTY(QVariantList installedApps READ installedApps NOTIFY installedAppsChanged)
    Q_PROPERTY(QStringList excludedDomains READ excludedDomains NOTIFY excludedDomainsChanged)
    Q_PROPERTY(bool isUpdatingExclusions READ isUpdatingExclusions NOTIFY isUpdatingExclusionsChanged)
    Q_PROPERTY(vantorel::settings::StorageFigures storage READ storage NOTIFY storageChanged)
    Q_PROPERTY(double storageLimitBytes READ storageLimitBytes NOTIFY storageLimitBytesChanged)
    // The memory-limit menu's options (SettingsMenuOption, the id the bytes in decimal), the
    // current limit among them.
    Q_PROPERTY(QVariantList storageLimitOptions READ storageLimitOptions NOTIFY storageLimitOptionsChanged)
    Q_PROPERTY(bool isUpdatingStorageLimit READ isUpdatingStorageLimit NOTIFY isUpdatingStorageLimitChanged)
    Q_PROPERTY(bool isClearingHistory READ isClearingHistory NOTIFY isClearingHistoryChanged)

public:
    explicit GeneralPageModel(SettingsViewState& state, QObject* parent = nullptr);

    bool recordAudio() const { return shown_.recordAudio; }
    bool isUpdatingAudio() const { return shown_.isUpdatingAudio; }
    QString uiLanguage() const { return shown_.uiLanguage; }
    QString summaryLanguage() const { return shown_.summaryLanguage; }
    QVariantList uiLanguageOptions() const { return shown_.uiLanguageOptions; }
    QVariantList summaryLanguageOptions() const { return shown_.summaryLanguageOptions; }
    bool isUpdatingLanguage() const { return shown_.isUpdatingLanguage; }
    QVariantList excludedApps() const { return shown_.excludedApps; }
    QVariantList installedApps() const { return shown_.installedApps; }
    QStringList excludedDomains() const { return shown_.excludedDomains; }
    bool isUpdatingExclusions() const { return shown_.isUpdatingExclusions; }
    StorageFigures storage() const { return shown_.storage; }
    double storageLimitBytes() const { return shown_.storageLimitBytes; }
    QVariantList storageLimitOptions() const { return shown_.storageLimitOptions; }
    bool isUpdatingStorageLimit() const { return shown_.isUpdatingStorageLimit; }
    bool isClearingHistory() const { return shown_.isClearingHistory; }

    Q_INVOKABLE void setRecordAudio(bool on) { setRecordAudioTask(on); }
    Q_INVOKABLE void setStorageLimitBytes(double bytes);
    Q_INVOKABLE void setUiLanguage(const QString& code);
    Q_INVOKABLE void setSummaryLanguage(const QString& code);
    // Excludes what `text` names, of the kind: an application's desktop id (the chooser's), a
    // typed web domain or address.
    Q_INVOKABLE void exclude(vantorel::settings::ExclusionKinds::ExclusionKind kind, const QString& text);
    // Stops excluding one of the kind's listed rules; a protected application stays excluded.
    Q_INVOKABLE void include(vantorel::settings::ExclusionKinds::ExclusionKind kind, const QString& rule);
    Q_INVOKABLE void clearHistory(vantorel::settings::HistorySpans::HistorySpan span) { clearHistoryTask(span); }

    QCoro::Task<> setRecordAudioTask(bool on);
    QCoro::Task<> setStorageLimitBytesTask(std::uint64_t bytes);
    QCoro::Task<> persistLanguageTask(std::optional<std::string> ui, std::optional<std::string> summary);
    QCoro::Task<> excludeTask(common::ExclusionKind kind, QString text);
    QCoro::Task<> includeTask(common::ExclusionKind kind, QString rule);
    QCoro::Task<> clearHistoryTask(HistorySpan span);

Q_SIGNALS:
    void recordAudioChanged();
    void isUpdatingAudioChanged();
    void uiLanguageChanged();
    void summaryLanguageChanged();
    void uiLanguageOptionsChanged();
    void summaryLanguageOptionsChanged();
    void isUpdatingLanguageChanged();
    void excludedAppsChanged();
    void installedAppsChanged();
    void excludedDomainsChanged();
    void isUpdatingExclusionsChanged();
    void storageChanged();
    void storageLimitBytesChanged();
    void storageLimitOptionsChanged();
    void isUpdatingStorageLimitChanged();
    void isClearingHistoryChanged();
    // The daemon deleted history at the page's request.
    void historyCleared();

private:
    // The values as last published.
    struct Shown {
        bool recordAudio = false;
        bool isUpdatingAudio = false;
        QString uiLanguage;
        QString summaryLanguage;
        QVariantList uiLanguageOptions;
        QVariantList summaryLanguageOptions;
        bool isUpdatingLanguage = false;
        QVariantList excludedApps;
        QVariantList installedApps;
        QStringList excludedDomains;
        bool isUpdatingExclusions = false;
        StorageFigures storage;
        double storageLimitBytes = 0;
        QVariantList storageLimitOptions;
        bool isUpdatingStorageLimit = false;
        bool isClearingHistory = false;
    };

    void publish();
    // The follow-system entries are in the interface's language: a new translator retitles them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Replaces the rules of `kind` with `rules`, whole. `dropped`, when given, is said instead of
    // `success` when the daemon's rules of the kind come back as they were: it kept nothing of
    // what was sent.
    QCoro::Task<> saveExclusions(common::ExclusionKind kind, std::vector<std::string> rules, QString success,
                                 QString dropped = {});
    std::vector<std::string> excludedBundleIdList() const;
    // The kind's rules as the page lists them (the applications with the protected ones installed
    // here), the list a change to the kind starts from.
    std::vector<std::string> listedRules(common::ExclusionKind kind) const;
    // How the page's messages name a rule of the kind.
    QString ruleName(common::ExclusionKind kind, const std::string& rule) const;
    QString appDisplayName(const std::string& bundleId) const;
    QString languageLabel(const std::string& code) const;
    QVariantList excludedAppEntries() const;
    QVariantList installedAppEntries() const;
    StorageFigures storageFigures() const;

    SettingsViewState& state_;
    Shown shown_;
    bool isUpdatingAudio_ = false;
    bool isUpdatingLanguage_ = false;
    bool isUpdatingExclusions_ = false;
    bool isUpdatingStorageLimit_ = false;
    bool isClearingHistory_ = false;
};

}  // namespace vantorel::settings
