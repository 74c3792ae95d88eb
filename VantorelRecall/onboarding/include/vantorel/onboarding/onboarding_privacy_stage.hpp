// The onboarding's privacy stage: the applications and web domains never recorded, as rows, the
// applications the chooser offers, and the one change that may run at a time. The lists live
// behind its callbacks; every operation announces `changed`, also one that changed nothing here,
// and so does whoever owns the lists when they change.
// Threading: GUI thread only; the tasks suspend at their callbacks.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_actions.hpp"
#include "vantorel/settings/exclusion_kind.hpp"

namespace vantorel::onboarding {

class OnboardingPrivacyStage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding model")
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY changed)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY changed)
    Q_PROPERTY(QVariantList domains READ domains NOTIFY changed)
    Q_PROPERTY(QVariantList appChoices READ appChoices NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)

public:
    explicit OnboardingPrivacyStage(VantorelOnboardingPrivacyActions actions, QObject* parent = nullptr);

    [[nodiscard]] bool isUpdating() const noexcept { return isUpdating_; }
    [[nodiscard]] QSet<QString> protectedApps() const { return actions_.protectedApps(); }
    [[nodiscard]] std::optional<QString> message() const { return actions_.message(); }
    [[nodiscard]] QString messageText() const { return message().value_or(QString()); }
    // The rows, each an OnboardingExclusionRow.
    [[nodiscard]] QVariantList apps() const;
    [[nodiscard]] QVariantList domains() const;
    // What the application chooser lists, each a chrome::ApplicationChoice.
    [[nodiscard]] QVariantList appChoices() const;

    // The lists read again (entering the stage does it too).
    QCoro::Task<> refreshTask();
    // Each change waits for none: while one runs, another does nothing. `exclude` takes what
    // names a rule of the kind (the application the user chose, by desktop id; a typed domain),
    // `include` one of the kind's rules; a protected application is never included again.
    QCoro::Task<> excludeTask(common::ExclusionKind kind, QString text);
    QCoro::Task<> includeTask(common::ExclusionKind kind, QString rule);
    // The view's forms: start the operation and return at once.
    Q_INVOKABLE void refresh() { [[maybe_unused]] auto running = refreshTask(); }
    Q_INVOKABLE void exclude(vantorel::settings::ExclusionKinds::ExclusionKind kind, const QString& text);
    Q_INVOKABLE void include(vantorel::settings::ExclusionKinds::ExclusionKind kind, const QString& rule);

    // The onboarding model's move onto this stage.
    void enter() { refresh(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runChange(std::function<QCoro::Task<>()> change);

    VantorelOnboardingPrivacyActions actions_;
    bool isUpdating_ = false;
};

}  // namespace vantorel::onboarding
