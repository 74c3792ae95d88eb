#include "vantorel/onboarding/onboarding_exclusions.hpp"

#include <QtCore/QPointer>

#include <algorithm>

#include "vantorel/onboarding/daemon_exchange.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/privacy_catalog.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"

// A task started with a lambda or a settings request is named before it is awaited (co_await_operand.hpp).
namespace vantorel::onboarding {

using common::ExclusionKind::Application;
using common::ExclusionKind::WebDomain;
using recall_client::AppSettings;
using recall_client::SettingsUpdate;
using recall_client::UnixSocketDaemonClient;
using settings::VantorelPrivacyCatalog;

namespace {

using shell::q;

std::vector<std::string> plain(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& item : list) out.push_back(item.toStdString());
    return out;
}

}  // namespace

OnboardingExclusions::OnboardingExclusions(OnboardingExclusionsHost host, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      calls_(host_.calls != nullptr ? shell::ClientCalls(*host_.calls) : shell::ClientCalls()) {}

QString OnboardingExclusions::displayName(const QString& bundleId) const {
    const auto id = bundleId.toStdString();
    if (host_.applications) {
        if (const auto* app = host_.applications->find(id); app && !app->name.empty()) return q(app->name);
    }
    if (const auto name = VantorelPrivacyCatalog::protectedName(id)) return q(*name);
    return bundleId;
}

std::optional<QString> OnboardingExclusions::iconPath(const QString& bundleId) const {
    if (!host_.applications) return std::nullopt;
    const auto* app = host_.applications->find(bundleId.toStdString());
    if (!app || app->iconPath.empty()) return std::nullopt;
    return q(app->iconPath);
}

void OnboardingExclusions::setMessage(std::optional<QString> message) {
    message_ = std::move(message);
    Q_EMIT changed();
}

void OnboardingExclusions::apply(const AppSettings& settings) {
    protectedBundleIds_.clear();
    for (const auto& id : settings.protected_bundle_ids) protectedBundleIds_.insert(q(id));
    const auto apps = host_.applications;
    const auto installedProtected = VantorelPrivacyCatalog::installedBundleIds(
        settings.protected_bundle_ids, [apps](const std::string& id) { return apps && apps->find(id) != nullptr; });
    for (const auto kind : common::kExclusionKinds) {
        auto& shown = rules_[static_cast<std::size_t>(kind)];
        shown.clear();
        for (const auto& rule : settings.exclusion_rules.of(kind)) shown << q(rule);
    }
    auto& ids = rules_[static_cast<std::size_t>(Application)];
    for (const auto& id : installedProtected) ids << q(id);
    ids.removeDuplicates();
    std::stable_sort(ids.begin(), ids.end(), [this](const QString& a, const QString& b) {
        return displayName(a) < displayName(b);  // plain character order
    });
}

QCoro::Task<> OnboardingExclusions::exchange(SettingsRequest request) {
    auto exchanging =
        daemonExchange(shell::LoadScope(*calls_, this), host_.reachDaemon, host_.exchanges, std::move(request));
    const auto answer = co_await std::move(exchanging);
    if (!answer) co_return;
    const auto& reply = *answer;
    if (!reply) {
        setMessage(reply.error());
        co_return;
    }
    apply(*reply);
    setMessage(std::nullopt);
}

QCoro::Task<> OnboardingExclusions::load() {
    auto loading = exchange([](UnixSocketDaemonClient& client) { return client.settings(); });
    co_await std::move(loading);
}

QCoro::Task<> OnboardingExclusions::save(common::ExclusionKind kind, QStringList list) {
    // Shared, as the request must be copyable and an update is not (it may carry a secret).
    auto update = std::make_shared<SettingsUpdate>();
    update->exclusions.set(kind, plain(list));
    auto send = [update](UnixSocketDaemonClient& client) { return client.updateSettings(std::move(*update)); };
    auto saving = exchange(std::move(send));
    co_await std::move(saving);
}

QStringList OnboardingExclusions::choosableBundleIds() const {
    QStringList ids;
    if (!host_.applications) return ids;
    for (const auto& app : host_.applications->all()) {
        const auto id = q(app.id);
        if (app.id != VantorelPrivacyCatalog::ownBundleId && !rules(Application).contains(id)) ids << id;
    }
    return ids;
}

std::expected<QString, std::optional<QString>> OnboardingExclusions::entryToExclude(common::ExclusionKind kind,
                                                                                    const QString& text) const {
    switch (kind) {
        case Application:
            if (text.isEmpty()) return std::unexpected(QStringLiteral("Could not read that app's identifier."));
            if (text == q(std::string(VantorelPrivacyCatalog::ownBundleId))) {
                return std::unexpected(QStringLiteral("Vantorel already excludes its own windows."));
            }
            if (rules(kind).contains(text)) return std::unexpected(QStringLiteral("That app is already excluded."));
            return text;
        case WebDomain:
            if (auto trimmed = text.trimmed(); !trimmed.isEmpty()) return trimmed;
            return std::unexpected(std::nullopt);
    }
    return std::unexpected(std::nullopt);
}

QCoro::Task<> OnboardingExclusions::exclude(common::ExclusionKind kind, QString text) {
    const auto entry = entryToExclude(kind, text);
    if (!entry) {
        if (entry.error()) setMessage(*entry.error());
        co_return;
    }
    auto saving = save(kind, rules(kind) + QStringList{*entry});
    co_await std::move(saving);
}

QCoro::Task<> OnboardingExclusions::include(common::ExclusionKind kind, QString rule) {
    if (kind == Application && protectedBundleIds_.contains(rule)) {
        setMessage(QStringLiteral("Password apps are always skipped."));
        co_return;
    }
    QStringList kept = rules(kind);
    kept.removeAll(rule);
    auto saving = save(kind, kept);
    co_await std::move(saving);
}

}  // namespace vantorel::onboarding
