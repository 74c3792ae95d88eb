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

QString OnboardingFlow::modelsFooter() const {
    if (!model_) return QStringLiteral("none");
    if (model_->isDownloadingModels()) return QStringLiteral("downloading");
    if (!model_->hasModelLibrary() && !model_->isLoadingModels()) return QStringLiteral("checkAgain");
    if (model_->requiredModelsReady()) return QStringLiteral("ready");
    if (model_->hasModelLibrary()) return QStringLiteral("choose");
    return QStringLiteral("none");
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
