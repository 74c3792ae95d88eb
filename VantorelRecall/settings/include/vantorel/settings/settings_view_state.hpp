// What the settings pages share: the daemon's settings and model library as last answered, the
// measured storage, the one status line and whether a refresh runs. Every change ends in
// `changed`, on which each page model publishes its properties again (raising only the NOTIFY
// of those whose value moved). A setting changes only through update_settings with just the
// fields it changes; every request makes a new client of the environment's daemon.
// Threading: GUI thread; daemon requests and storage walks run on the client-call pool.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/settings_environment.hpp"
#include "vantorel/settings/storage_snapshot.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::settings {

class SettingsViewState final : public QObject {
    Q_OBJECT

public:
    using Client = recall_client::UnixSocketDaemonClient;
    using SettingsReply = recall_client::ClientResult<recall_client::AppSettings>;

    explicit SettingsViewState(SettingsModelEnvironment environment, QObject* parent = nullptr);

    [[nodiscard]] const SettingsModelEnvironment& environment() const noexcept { return environment_; }
    // The pool the models' calls run on: the environment's, or one of the state's own.
    [[nodiscard]] shell::ClientCallPool& calls() const noexcept { return *calls_; }
    // A client of the daemon at the environment's socket, in its exchanges.
    [[nodiscard]] Client client() const { return {environment_.socketPath, environment_.exchanges}; }
    [[nodiscard]] const std::optional<recall_client::AppSettings>& settings() const noexcept { return settings_; }
    [[nodiscard]] const std::optional<recall_client::ModelLibrary>& library() const noexcept { return library_; }
    [[nodiscard]] const VantorelStorageSnapshot& storage() const noexcept { return storage_; }
    [[nodiscard]] const QString& message() const noexcept { return message_; }
    [[nodiscard]] bool isRefreshing() const noexcept { return isRefreshing_; }
    // The daemon's folders once its settings are in, the defaults before.
    [[nodiscard]] QString dataDirectoryPath() const;
    [[nodiscard]] QString modelDirectoryPath() const;

    // These change the state without publishing it; publish() (or setMessage) follows.
    void setSettings(recall_client::AppSettings settings) {
        settings_ = std::move(settings);
        ++settingsWrites_;
    }
    // Bumped by every settings taken: a read answered after a change's reply was taken is older.
    [[nodiscard]] int settingsWrites() const noexcept { return settingsWrites_; }
    // Takes the daemon's latest model library as the one shown.
    void setLibrary(recall_client::ModelLibrary library);
    // Bumped by every library taken: a poll answered after another reply was taken is older.
    [[nodiscard]] int libraryWrites() const noexcept { return libraryWrites_; }
    void setRefreshing(bool on) { isRefreshing_ = on; }
    void takeMessage(QString text) { message_ = std::move(text); }
    void setMessage(QString text);
    void publish() { Q_EMIT changed(); }

    // update_settings with only the fields of `update`; the reply replaces the settings. After a
    // refusal, or once the last of updates that overlapped is answered (their replies may come in
    // another order than the daemon made them), the settings the daemon then holds do.
    QCoro::Task<SettingsReply> sendUpdate(recall_client::SettingsUpdate update);
    // Walks the vault, model and runtime folders off the GUI thread and publishes the figures.
    QCoro::Task<> measureStorage();

Q_SIGNALS:
    void changed();

private:
    SettingsModelEnvironment environment_;
    const shell::ClientCalls calls_;
    std::optional<recall_client::AppSettings> settings_;
    std::optional<recall_client::ModelLibrary> library_;
    VantorelStorageSnapshot storage_;
    QString message_;
    bool isRefreshing_ = false;
    int libraryWrites_ = 0;
    int settingsWrites_ = 0;
    int updatesInFlight_ = 0;
    // Whether the settings held may differ from the daemon's once no update is in flight.
    bool settingsUnsure_ = false;
};

// Takes `value` as the published one, raising `notify` when it differs from what was shown.
template <class Owner, class T>
void publishValue(Owner& owner, T& shown, T value, void (Owner::*notify)()) {
    if (shown == value) return;
    shown = std::move(value);
    Q_EMIT(owner.*notify)();
}

// Opens the folder of `path` (the path itself when it is a folder or ends in '/') in the file
// manager, making it first when it is missing.
void revealFolder(const QString& path);

// The failure of a daemon request, as the status line says it.
template <class T>
QString failureText(const recall_client::ClientResult<T>& result) {
    return shell::q(result.error().description());
}

}  // namespace vantorel::settings
