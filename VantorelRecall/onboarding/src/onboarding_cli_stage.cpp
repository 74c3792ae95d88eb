#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/onboarding_cli_stage.hpp"

#include <QtCore/QPointer>

namespace vantorel::onboarding {

OnboardingCliStage::OnboardingCliStage(VantorelOnboardingCliActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
    refresh();
}

void OnboardingCliStage::refresh() {
    status_ = actions_.status();
    isInstalled_ = actions_.isInstalled();
    Q_EMIT changed();
}

// The awaited task is named before the co_await (co_await_operand.hpp).
QCoro::Task<> OnboardingCliStage::installTask() {
    const shell::WaitScope scope(this);
    isInstalling_ = true;
    message_.reset();
    installFailed_ = false;
    Q_EMIT changed();
    auto installing = actions_.install();
    auto installedLoaded = co_await scope.wait(std::move(installing));
    if (!installedLoaded) co_return;
    const auto installed = *installedLoaded;
    if (installed) {
        refresh();
        message_ = isInstalled_ ? QStringLiteral("CLI is ready for other agents.")
                                : QStringLiteral("Installed. Add ~/.local/bin to your PATH if needed.");
    } else {
        message_ = installed.error();
        installFailed_ = true;
    }
    isInstalling_ = false;
    refresh();
}

}  // namespace vantorel::onboarding
