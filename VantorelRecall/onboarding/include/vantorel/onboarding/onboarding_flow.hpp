// The onboarding window's own decisions over its model: whether it is closing, the steps that
// leave the hot-key and command-line stages (ending onboarding when no later stage exists), the
// automatic step 1.15 s after a successful practice press, the web-domain field's submit, which
// buttons the models footer offers, and the key action: what the shown stage's key button and
// Return both do. `finished` is emitted at most once.
// Threading: GUI thread (made by the window's QML).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/onboarding/polling_loop.hpp"
#include "vantorel/onboarding/vantorel_onboarding_model.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::onboarding {

class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantorel::onboarding::VantorelOnboardingModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool isClosing READ isClosing NOTIFY isClosingChanged)
    Q_PROPERTY(vantorel::onboarding::ModelsFooters::ModelsFooter modelsFooter READ modelsFooter NOTIFY footerChanged)
    Q_PROPERTY(bool hasKeyAction READ hasKeyAction NOTIFY footerChanged)

public:
    static constexpr auto practiceAdvanceDelay = std::chrono::milliseconds(1150);

    explicit OnboardingFlow(QObject* parent = nullptr);

    [[nodiscard]] VantorelOnboardingModel* model() const noexcept { return model_; }
    void setModel(VantorelOnboardingModel* model);
    [[nodiscard]] bool isClosing() const noexcept { return isClosing_; }
    // The right-hand group of the models footer; none without a models stage.
    [[nodiscard]] ModelsFooter modelsFooter() const;
    // The key action of the shown stage; none without a model.
    [[nodiscard]] OnboardingKeyAction keyAction() const;
    [[nodiscard]] bool hasKeyAction() const { return keyAction() != OnboardingKeyAction::none; }
    // For tests: the wait of the automatic step.
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    Q_INVOKABLE void finish();
    Q_INVOKABLE void continueFromHotKey();
    Q_INVOKABLE void continueFromCli();
    // Does the key action, if there is one and onboarding is not closing.
    Q_INVOKABLE void performKeyAction();
    // Hands the typed text on, as typed, when it holds more than white space and no privacy
    // change runs; true when it was taken (the field then empties).
    Q_INVOKABLE bool submitDomain(const QString& draft);

Q_SIGNALS:
    void modelChanged();
    void isClosingChanged();
    void footerChanged();
    void finished();

private:
    [[nodiscard]] const OnboardingModelsStage* modelsStage() const;
    void practiceMayHaveChanged();
    QCoro::Task<> advanceAfterPractice(shell::CancellationToken token);

    QPointer<VantorelOnboardingModel> model_;
    Sleeper sleeper_ = steadySleeper();
    bool isClosing_ = false;
    bool lastDidPractice_ = false;
    std::optional<shell::CancellationToken> practiceRun_;
};

}  // namespace vantorel::onboarding
