#include "vantorel/app_onboarding/onboarding_controller.hpp"

#include <QtCore/QCoreApplication>

#include <qcoro/qcorosignal.h>

namespace vantorel::app_onboarding {

OnboardingController& OnboardingController::shared() {
    static QSettings* const defaults = new QSettings(QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    static OnboardingController* const controller = new OnboardingController(*defaults, QCoreApplication::arguments());
    return *controller;
}

OnboardingController::OnboardingController(QSettings& defaults, const QStringList& arguments, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    isFinished_ = defaults_.value(completedKey, false).toBool() && !arguments.contains(QLatin1String(forcingArgument));
}

QCoro::Task<> OnboardingController::waitUntilFinished() {
    if (isFinished_) co_return;
    // Connections are called in the order they were made: waiters resume in arrival order.
    co_await qCoro(this, &OnboardingController::finished);
}

void OnboardingController::finish() {
    if (isFinished_) return;
    isFinished_ = true;
    defaults_.setValue(completedKey, true);
    defaults_.sync();
    Q_EMIT finished();
    if (host_.showOverlay) host_.showOverlay();
}

}  // namespace vantorel::app_onboarding
