#include "vantorel/onboarding/onboarding_flow.hpp"

namespace vantorel::onboarding {

OnboardingFlow::OnboardingFlow(QObject* parent) : QObject(parent) {}

void OnboardingFlow::setModel(VantorelOnboardingModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        lastDidPractice_ = model_->didPractice();
        connect(model_, &VantorelOnboardingModel::changed, this, &OnboardingFlow::footerChanged);
        connect(model_, &VantorelOnboardingModel::changed, this, &OnboardingFlow::practiceMayHaveChanged);
    }
    Q_EMIT modelChanged();
    Q_EMIT footerChanged();
    // The step starts when the card is first shown, too.
    if (practiceRun_) practiceRun_->cancel();
    practiceRun_ = shell::CancellationToken();
    [[maybe_unused]] auto run = advanceAfterPractice(*practiceRun_);
}

ModelsStageFacts OnboardingFlow::modelsFacts() const {
    return {
        .hasLibrary = model_->hasModelLibrary(),
        .isLoading = model_->isLoadingModels(),
        .isDownloading = model_->isDownloadingModels(),
        .requiredReady = model_->requiredModelsReady(),
        .isStartingDownload = model_->isStartingModelDownload(),
        .hasUnscheduledRequiredPacks = model_->hasUnscheduledRequiredModelPacks(),
    };
}

QString OnboardingFlow::modelsFooter() const {
    return modelsFooterName(model_ ? onboarding::modelsFooter(modelsFacts()) : ModelsFooter::none);
}

OnboardingKeyAction OnboardingFlow::keyAction() const {
    if (!model_) return OnboardingKeyAction::none;
    return onboardingKeyAction(model_->stage(), modelsFacts());
}

void OnboardingFlow::performKeyAction() {
    if (isClosing_) return;
    switch (keyAction()) {
        case OnboardingKeyAction::continueFromHotKey:
            continueFromHotKey();
            break;
        case OnboardingKeyAction::advanceFromPrivacy:
            model_->advanceFromPrivacy();
            break;
        case OnboardingKeyAction::continueFromCli:
            continueFromCli();
            break;
        case OnboardingKeyAction::finish:
            finish();
            break;
        case OnboardingKeyAction::downloadModels:
            model_->startDownloadRequiredModels();
            break;
        case OnboardingKeyAction::none:
            break;
    }
}

void OnboardingFlow::finish() {
    if (isClosing_) return;
    isClosing_ = true;
    Q_EMIT isClosingChanged();
    if (model_) model_->hotKeys()->cancelRecording();
    Q_EMIT finished();
}

void OnboardingFlow::continueFromHotKey() {
    if (!model_ || model_->stage() != VantorelOnboardingStage::hotKey || isClosing_) return;
    if (!model_->hasCliActions() && !model_->hasModelActions()) {
        finish();
        return;
    }
    model_->advanceFromHotKey();
}

void OnboardingFlow::continueFromCli() {
    if (!model_ || model_->stage() != VantorelOnboardingStage::cli || isClosing_) return;
    if (model_->hasModelActions())
        model_->advanceFromCli();
    else
        finish();
}

bool OnboardingFlow::submitDomain(const QString& draft) {
    if (!model_ || model_->isUpdatingPrivacy() || draft.trimmed().isEmpty()) return false;
    model_->addDomain(draft);
    return true;
}

void OnboardingFlow::practiceMayHaveChanged() {
    if (!model_ || model_->didPractice() == lastDidPractice_) return;
    lastDidPractice_ = model_->didPractice();
    if (practiceRun_) practiceRun_->cancel();
    practiceRun_ = shell::CancellationToken();
    [[maybe_unused]] auto run = advanceAfterPractice(*practiceRun_);
}

QCoro::Task<> OnboardingFlow::advanceAfterPractice(shell::CancellationToken token) {
    if (!model_ || model_->stage() != VantorelOnboardingStage::hotKey || !model_->didPractice() || isClosing_) {
        co_return;
    }
    QPointer self(this);
    auto wait = sleeper_(practiceAdvanceDelay);
    co_await std::move(wait);
    if (token.isCancelled() || !self || !model_) co_return;
    if (model_->hotKeys()->isRecording() || model_->stage() != VantorelOnboardingStage::hotKey) co_return;
    continueFromHotKey();
}

}  // namespace vantorel::onboarding
