// The exclusion rules the onboarding privacy stage edits, one list a kind: applications never
// recorded (by desktop id), web domains never recorded. The daemon owns and cleans them; this
// object reads them, sends a kind's whole new list after each change and shows what the daemon
// answered. The always-protected password applications that are installed here are listed with
// the applications (they cannot be removed). Every failure or refusal ends in `message`; a
// successful load or save clears it.
// Threading: GUI thread; each request runs on the client-call pool through a client of its own.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/settings_records.hpp"
#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/shell/client_call.hpp"

namespace vantorel::recall_client {
class UnixSocketDaemonClient;
}

namespace vantorel::onboarding {

struct OnboardingExclusionsHost {
    // Starts the daemon when needed and answers its socket path, or the error to show.
    std::function<QCoro::Task<std::expected<std::string, QString>>()> reachDaemon;
    // The exchanges its clients join: the application's, which its quit ends.
    std::shared_ptr<recall_client::ExchangesInFlight> exchanges = std::make_shared<recall_client::ExchangesInFlight>();
    // The root's client-call pool, which outlives the exclusions; none for exclusions that keep a
    // pool of their own (a test's).
    shell::ClientCallPool* calls = nullptr;
    // The installed applications, for names, icons, the chooser's list and the protected ones
    // present here.
    std::shared_ptr<const settings::DesktopApplications> applications;
};

class OnboardingExclusions final : public QObject {
    Q_OBJECT
public:
    explicit OnboardingExclusions(OnboardingExclusionsHost host, QObject* parent = nullptr);

    // A kind's rules as the daemon answered them; the applications' with the protected ones
    // installed here, all by name.
    [[nodiscard]] const QStringList& rules(common::ExclusionKind kind) const noexcept {
        return rules_[static_cast<std::size_t>(kind)];
    }
    [[nodiscard]] const QSet<QString>& protectedBundleIds() const noexcept { return protectedBundleIds_; }
    [[nodiscard]] const std::optional<QString>& message() const noexcept { return message_; }

    QCoro::Task<> load();
    // Excludes what `text` names, of the kind: the application the user chose in the chooser (its
    // desktop id), a typed web domain or address.
    QCoro::Task<> exclude(common::ExclusionKind kind, QString text);
    // Stops excluding one of the kind's shown rules; a protected application stays excluded.
    QCoro::Task<> include(common::ExclusionKind kind, QString rule);

    // The installed applications the chooser offers: all but this application and those listed,
    // by name.
    [[nodiscard]] QStringList choosableBundleIds() const;
    // The desktop entry's name, else the protected application's built-in name, else the id.
    [[nodiscard]] QString displayName(const QString& bundleId) const;
    [[nodiscard]] std::optional<QString> iconPath(const QString& bundleId) const;

Q_SIGNALS:
    void changed();

private:
    // One settings request of the daemon's client, run on the client-call pool.
    using SettingsRequest =
        std::function<recall_client::ClientResult<recall_client::AppSettings>(recall_client::UnixSocketDaemonClient&)>;

    // Reaches the daemon, sends the request and shows what the daemon answered, or the failure.
    QCoro::Task<> exchange(SettingsRequest request);
    void apply(const recall_client::AppSettings& settings);
    // What `text` adds to the kind's shown rules, or what is said instead (nothing, for a blank
    // domain).
    [[nodiscard]] std::expected<QString, std::optional<QString>> entryToExclude(common::ExclusionKind kind,
                                                                                const QString& text) const;
    // Replaces the kind's rules with `list`; the other kinds keep theirs.
    QCoro::Task<> save(common::ExclusionKind kind, QStringList list);
    void setMessage(std::optional<QString> message);

    OnboardingExclusionsHost host_;
    const shell::ClientCalls calls_;
    std::array<QStringList, common::kExclusionKinds.size()> rules_;
    QSet<QString> protectedBundleIds_;
    std::optional<QString> message_;
};

}  // namespace vantorel::onboarding
