// The state behind the onboarding window: which stage shows, and one model per stage that owns
// what that stage shows (hot key, privacy, command-line client, models). A stage whose action
// record is left out does not exist (its model is null) and the moves skip it. Moving from one
// stage to another leaves the first (the hot-key stage ends a recording, the models stage stops
// watching downloads) and enters the next (the privacy, command-line and models stages read what
// they show again). The model owns no service: everything it does goes through the three action
// records and the shared hot-key store.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

#include "vantorel/onboarding/onboarding_actions.hpp"
#include "vantorel/onboarding/onboarding_cli_stage.hpp"
#include "vantorel/onboarding/onboarding_hot_key_stage.hpp"
#include "vantorel/onboarding/onboarding_models_stage.hpp"
#include "vantorel/onboarding/onboarding_privacy_stage.hpp"
#include "vantorel/onboarding/onboarding_stage.hpp"
#include "vantorel/onboarding/polling_loop.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"

namespace vantorel::onboarding {

// The waits of the stages: the key cap's flash after a practice press and the download poll.
struct OnboardingTiming {
    Sleeper sleeper = steadySleeper();
    std::chrono::milliseconds keyFlash{140};
    std::chrono::milliseconds downloadPoll{350};
};

class VantorelOnboardingModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding controller")
    Q_PROPERTY(vantorel::onboarding::OnboardingStages::VantorelOnboardingStage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(vantorel::onboarding::OnboardingHotKeyStage* hotKeyStage READ hotKeyStage CONSTANT)
    Q_PROPERTY(vantorel::onboarding::OnboardingPrivacyStage* privacyStage READ privacyStage CONSTANT)
    Q_PROPERTY(vantorel::onboarding::OnboardingCliStage* cliStage READ cliStage CONSTANT)
    Q_PROPERTY(vantorel::onboarding::OnboardingModelsStage* modelsStage READ modelsStage CONSTANT)

public:
    VantorelOnboardingModel(overlay::RecallHotKeyStore& hotKeys,
                            std::optional<VantorelOnboardingPrivacyActions> privacy,
                            std::optional<VantorelOnboardingCliActions> cli,
                            std::optional<VantorelOnboardingModelActions> models, OnboardingTiming timing = {},
                            QObject* parent = nullptr);

    [[nodiscard]] VantorelOnboardingStage stage() const noexcept { return stage_; }
    [[nodiscard]] OnboardingHotKeyStage* hotKeyStage() noexcept { return &hotKey_; }
    // Null when the stage does not exist.
    [[nodiscard]] OnboardingPrivacyStage* privacyStage() const noexcept { return privacy_; }
    [[nodiscard]] OnboardingCliStage* cliStage() const noexcept { return cli_; }
    [[nodiscard]] OnboardingModelsStage* modelsStage() const noexcept { return models_; }
    [[nodiscard]] bool hasStage(VantorelOnboardingStage stage) const noexcept;

    // Moves on to the next stage that exists, when `from` shows and one follows.
    void advanceFrom(VantorelOnboardingStage from);
    Q_INVOKABLE void goBack();

Q_SIGNALS:
    void stageChanged();

private:
    void moveTo(VantorelOnboardingStage next);

    OnboardingHotKeyStage hotKey_;
    OnboardingPrivacyStage* privacy_ = nullptr;
    OnboardingCliStage* cli_ = nullptr;
    OnboardingModelsStage* models_ = nullptr;
    VantorelOnboardingStage stage_ = VantorelOnboardingStage::HotKey;
};

}  // namespace vantorel::onboarding
