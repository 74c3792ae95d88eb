#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/onboarding_privacy_stage.hpp"

#include <QtCore/QPointer>

#include "vantorel/chrome/application_choice.hpp"
#include "vantorel/onboarding/onboarding_values.hpp"

// Every awaited task is named before the co_await (co_await_operand.hpp),
// and awaited through the stage's load scope where the stage may be gone by then.
namespace vantorel::onboarding {

namespace {

QVariant row(const QString& id, const QString& label, bool isProtected, const std::optional<QString>& iconPath,
             bool isApplication) {
    return QVariant::fromValue(OnboardingExclusionRow{.id = id,
                                                      .label = label,
                                                      .isProtected = isProtected,
                                                      .iconPath = iconPath.value_or(QString()),
                                                      .isApplication = isApplication});
}

}  // namespace

OnboardingPrivacyStage::OnboardingPrivacyStage(VantorelOnboardingPrivacyActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

QVariantList OnboardingPrivacyStage::apps() const {
    QVariantList rows;
    const auto protectedIds = actions_.protectedApps();
    for (const auto& id : actions_.excludedRules(common::ExclusionKind::Application)) {
        rows << row(id, actions_.displayName(id), protectedIds.contains(id), actions_.iconPath(id), true);
    }
    return rows;
}

QVariantList OnboardingPrivacyStage::appChoices() const {
    QVariantList rows;
    if (!actions_.choosableApps) return rows;
    for (const auto& id : actions_.choosableApps()) {
        rows << QVariant::fromValue(chrome::ApplicationChoice{.bundleId = id, .name = actions_.displayName(id)});
    }
    return rows;
}

QVariantList OnboardingPrivacyStage::domains() const {
    QVariantList rows;
    for (const auto& domain : actions_.excludedRules(common::ExclusionKind::WebDomain)) {
        rows << row(domain, domain, false, std::nullopt, false);
    }
    return rows;
}

QCoro::Task<> OnboardingPrivacyStage::refreshTask() {
    const shell::WaitScope scope(this);
    isUpdating_ = true;
    Q_EMIT changed();
    auto refreshing = actions_.refresh();
    if (!co_await scope.wait(std::move(refreshing))) co_return;
    isUpdating_ = false;
    Q_EMIT changed();
}

QCoro::Task<> OnboardingPrivacyStage::runChange(std::function<QCoro::Task<>()> change) {
    if (isUpdating_) co_return;
    const shell::WaitScope scope(this);
    isUpdating_ = true;
    Q_EMIT changed();
    auto changing = change();
    if (!co_await scope.wait(std::move(changing))) co_return;
    isUpdating_ = false;
    Q_EMIT changed();
}

void OnboardingPrivacyStage::exclude(settings::ExclusionKind kind, const QString& text) {
    if (const auto rules = settings::rulesKind(kind)) {
        [[maybe_unused]] auto running = excludeTask(*rules, text);
    }
}

void OnboardingPrivacyStage::include(settings::ExclusionKind kind, const QString& rule) {
    if (const auto rules = settings::rulesKind(kind)) {
        [[maybe_unused]] auto running = includeTask(*rules, rule);
    }
}

QCoro::Task<> OnboardingPrivacyStage::excludeTask(common::ExclusionKind kind, QString text) {
    auto change = [this, kind, text] { return actions_.exclude(kind, text); };
    auto running = runChange(std::move(change));
    co_await std::move(running);
}

QCoro::Task<> OnboardingPrivacyStage::includeTask(common::ExclusionKind kind, QString rule) {
    if (kind == common::ExclusionKind::Application && protectedApps().contains(rule)) co_return;
    auto change = [this, kind, rule] { return actions_.include(kind, rule); };
    auto running = runChange(std::move(change));
    co_await std::move(running);
}

}  // namespace vantorel::onboarding
