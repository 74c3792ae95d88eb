#include "vantorel/onboarding/onboarding_flow.hpp"

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::onboarding {

OnboardingFlow::OnboardingFlow(QObject* parent) : QObject(parent) {}

void OnboardingFlow::setModel(VantorelOnboardingModel* model) {
    if (model_ == model) return;
    if (model_) {
        disconnect(model_, nullptr, this, nullptr);
        disconnect(model_->hotKeyStage(), nullptr, this, nullptr);
        if (auto* models = model_->modelsStage()) disconnect(models, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_) {
        auto* hotKey = model_->hotKeyStage();
        lastDidPractice_ = hotKey->didPractice();
        connect(model_, &VantorelOnboardingModel::stageChanged, this, &OnboardingFlow::footerChanged);
        if (auto* models = model_->modelsStage()) {
            connect(models, &OnboardingModelsStage::changed, this, &OnboardingFlow::footerChanged);
        }
        connect(hotKey, &OnboardingHotKeyStage::changed, this, &OnboardingFlow::practiceMayHaveChanged);
    }
    Q_EMIT modelChanged();
    Q_EMIT footerChanged();
    // The step starts when the card is first shown, too.
    if (practiceRun_) practiceRun_->cancel();
    practiceRun_ = shell::CancellationToken();
    [[maybe_unused]] auto run = advanceAfterPractice(*practiceRun_);
}

const OnboardingModelsStage* OnboardingFlow::modelsStage() const {
    return model_ ? model_->modelsStage() : nullptr;
}

ModelsFooter OnboardingFlow::modelsFooter() const {
    const auto* models = modelsStage();
    return models ? onboarding::modelsFooter(models->facts()) : ModelsFooter::None;
}

OnboardingKeyAction OnboardingFlow::keyAction() const {
    if (!model_) return OnboardingKeyAction::none;
    const auto* models = modelsStage();
    return onboardingKeyAction(model_->stage(), models ? models->facts() : ModelsStageFacts{});
}

void OnboardingFlow::performKeyAction() {
    if (isClosing_) return;
    switch (keyAction()) {
        case OnboardingKeyAction::continueFromHotKey:
            continueFromHotKey();
            break;
        case OnboardingKeyAction::advanceFromPrivacy:
            model_->advanceFrom(VantorelOnboardingStage::Privacy);
            break;
        case OnboardingKeyAction::continueFromCli:
            continueFromCli();
            break;
        case OnboardingKeyAction::finish:
            finish();
            break;
        case OnboardingKeyAction::downloadModels:
            model_->modelsStage()->downloadRequired();
            break;
        case OnboardingKeyAction::none:
            break;
    }
}

void OnboardingFlow::finish() {
    if (isClosing_) return;
    isClosing_ = true;
    Q_EMIT isClosingChanged();
    if (model_) model_->hotKeyStage()->hotKeys()->cancelRecording();
    Q_EMIT finished();
}

void OnboardingFlow::continueFromHotKey() {
    if (!model_ || model_->stage() != VantorelOnboardingStage::HotKey || isClosing_) return;
    if (!model_->hasStage(VantorelOnboardingStage::Cli) && !model_->hasStage(VantorelOnboardingStage::Models)) {
        finish();
        return;
    }
    model_->advanceFrom(VantorelOnboardingStage::HotKey);
}

void OnboardingFlow::continueFromCli() {
    if (!model_ || model_->stage() != VantorelOnboardingStage::Cli || isClosing_) return;
    if (model_->hasStage(VantorelOnboardingStage::Models))
        model_->advanceFrom(VantorelOnboardingStage::Cli);
    else
        finish();
}

bool OnboardingFlow::submitDomain(const QString& draft) {
    auto* privacy = model_ ? model_->privacyStage() : nullptr;
    if (!privacy || privacy->isUpdating() || draft.trimmed().isEmpty()) return false;
    privacy->exclude(settings::ExclusionKind::WebDomain, draft);
    return true;
}

void OnboardingFlow::practiceMayHaveChanged() {
    if (!model_ || model_->hotKeyStage()->didPractice() == lastDidPractice_) return;
    lastDidPractice_ = model_->hotKeyStage()->didPractice();
    if (practiceRun_) practiceRun_->cancel();
    practiceRun_ = shell::CancellationToken();
    [[maybe_unused]] auto run = advanceAfterPractice(*practiceRun_);
}

QCoro::Task<> OnboardingFlow::advanceAfterPractice(shell::CancellationToken token) {
    if (!model_ || model_->stage() != VantorelOnboardingStage::HotKey || !model_->hotKeyStage()->didPractice() ||
        isClosing_) {
        co_return;
    }
    const shell::WaitScope scope(this);
    auto wait = sleeper_(*this, practiceAdvanceDelay);
    if (!co_await scope.wait(std::move(wait))) co_return;
    if (token.isCancelled() || !model_) co_return;
    if (model_->hotKeyStage()->hotKeys()->isRecording() || model_->stage() != VantorelOnboardingStage::HotKey)
        co_return;
    continueFromHotKey();
}

}  // namespace vantorel::onboarding
