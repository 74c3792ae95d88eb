// The Advanced page's model: the developer options (unlocked by the phrase, then switched on or
// off, both kept in the preferences), the command-line client's state and its install, the
// capture cadence and the data locations.
// Threading: GUI thread; the client's install and state reads run on the client-call pool.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "vantorel/settings/settings_view_state.hpp"

namespace vantorel::settings {

class AdvancedPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings model makes its pages")

    Q_PROPERTY(bool developerOptionsUnlocked READ developerOptionsUnlocked NOTIFY developerOptionsUnlockedChanged)
    Q_PROPERTY(bool developerOptionsEnabled READ developerOptionsEnabled NOTIFY developerOptionsEnabledChanged)
    Q_PROPERTY(QString cliStatus READ cliStatus NOTIFY cliStatusChanged)
    Q_PROPERTY(bool cliInstalled READ cliInstalled NOTIFY cliInstalledChanged)
    Q_PROPERTY(bool isInstallingCli READ isInstallingCli NOTIFY isInstallingCliChanged)
    Q_PROPERTY(QString captureCadenceTitle READ captureCadenceTitle NOTIFY captureCadenceTitleChanged)
    Q_PROPERTY(QString dataDirectoryPath READ dataDirectoryPath NOTIFY dataDirectoryPathChanged)
    Q_PROPERTY(QString modelDirectoryPath READ modelDirectoryPath NOTIFY modelDirectoryPathChanged)

public:
    explicit AdvancedPageModel(SettingsViewState& state, QObject* parent = nullptr);

    bool developerOptionsUnlocked() const { return developerOptionsUnlocked_; }
    bool developerOptionsEnabled() const { return developerOptionsEnabled_; }
    QString cliStatus() const { return cliStatus_; }
    bool cliInstalled() const { return cliInstalled_; }
    bool isInstallingCli() const { return isInstallingCli_; }
    QString captureCadenceTitle() const { return shown_.captureCadenceTitle; }
    QString dataDirectoryPath() const { return shown_.dataDirectoryPath; }
    QString modelDirectoryPath() const { return shown_.modelDirectoryPath; }

    Q_INVOKABLE void unlockDeveloperOptions();
    Q_INVOKABLE void setDeveloperOptionsEnabled(bool on);
    Q_INVOKABLE void installCli() { installCliTask(); }
    Q_INVOKABLE void reveal(const QString& path) { revealFolder(path); }

    QCoro::Task<> installCliTask();
    // Reads cliStatus and cliInstalled again.
    QCoro::Task<> readCliState();

Q_SIGNALS:
    void developerOptionsUnlockedChanged();
    void developerOptionsEnabledChanged();
    void cliStatusChanged();
    void cliInstalledChanged();
    void isInstallingCliChanged();
    void captureCadenceTitleChanged();
    void dataDirectoryPathChanged();
    void modelDirectoryPathChanged();

private:
    // The values of the daemon's settings as last published.
    struct Shown {
        QString captureCadenceTitle;
        QString dataDirectoryPath;
        QString modelDirectoryPath;
    };

    void publish();
    void setCliState(const QString& status, bool installed);

    SettingsViewState& state_;
    Shown shown_;
    QString cliStatus_;
    bool isInstallingCli_ = false;
    bool cliInstalled_ = false;
    bool developerOptionsUnlocked_ = false;
    bool developerOptionsEnabled_ = false;
    // Bumped by every read of the client's state and every install; only the latest is applied.
    int cliGeneration_ = 0;
};

}  // namespace vantorel::settings
