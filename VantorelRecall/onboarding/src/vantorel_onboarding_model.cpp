#include "vantorel/onboarding/vantorel_onboarding_model.hpp"

#include <algorithm>
#include <array>

namespace vantorel::onboarding {

namespace {

using Stage = VantorelOnboardingStage;

constexpr std::array kStages{Stage::HotKey, Stage::Privacy, Stage::Cli, Stage::Models};

}  // namespace

VantorelOnboardingModel::VantorelOnboardingModel(overlay::RecallHotKeyStore& hotKeys,
                                                 std::optional<VantorelOnboardingPrivacyActions> privacy,
                                                 std::optional<VantorelOnboardingCliActions> cli,
                                                 std::optional<VantorelOnboardingModelActions> models,
                                                 OnboardingTiming timing, QObject* parent)
    : QObject(parent), hotKey_(hotKeys, timing.keyFlash, timing.sleeper) {
    if (privacy) privacy_ = new OnboardingPrivacyStage(std::move(*privacy), this);
    if (cli) cli_ = new OnboardingCliStage(std::move(*cli), this);
    if (models) models_ = new OnboardingModelsStage(std::move(*models), timing.downloadPoll, timing.sleeper, this);
}

bool VantorelOnboardingModel::hasStage(Stage stage) const noexcept {
    switch (stage) {
        case Stage::HotKey:
            return true;
        case Stage::Privacy:
            return privacy_ != nullptr;
        case Stage::Cli:
            return cli_ != nullptr;
        case Stage::Models:
            return models_ != nullptr;
    }
    return false;
}

void VantorelOnboardingModel::advanceFrom(Stage from) {
    if (stage_ != from) return;
    const auto later = std::find(kStages.begin(), kStages.end(), from) + 1;
    const auto next = std::find_if(later, kStages.end(), [this](Stage stage) { return hasStage(stage); });
    if (next != kStages.end()) moveTo(*next);
}

void VantorelOnboardingModel::goBack() {
    const auto shown = std::find(kStages.rbegin(), kStages.rend(), stage_) + 1;
    const auto previous = std::find_if(shown, kStages.rend(), [this](Stage stage) { return hasStage(stage); });
    if (previous != kStages.rend()) moveTo(*previous);
}

void VantorelOnboardingModel::moveTo(Stage next) {
    switch (stage_) {
        case Stage::HotKey:
            hotKey_.leave();
            break;
        case Stage::Models:
            models_->leave();
            break;
        case Stage::Privacy:
        case Stage::Cli:
            break;
    }
    stage_ = next;
    Q_EMIT stageChanged();
    switch (stage_) {
        case Stage::HotKey:
            hotKey_.enter();
            break;
        case Stage::Privacy:
            privacy_->enter();
            break;
        case Stage::Cli:
            cli_->enter();
            break;
        case Stage::Models:
            models_->enter();
            break;
    }
}

}  // namespace vantorel::onboarding
