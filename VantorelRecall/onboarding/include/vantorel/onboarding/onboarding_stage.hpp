// The onboarding window's stages, in the order the window shows them; QML reads them as
// `VantorelOnboardingStage.HotKey` and so on.
// Threading: a plain enumeration; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vantorel::onboarding {

namespace OnboardingStages {
Q_NAMESPACE
QML_NAMED_ELEMENT(VantorelOnboardingStage)
enum class VantorelOnboardingStage { HotKey, Privacy, Cli, Models };
Q_ENUM_NS(VantorelOnboardingStage)
}  // namespace OnboardingStages
using OnboardingStages::VantorelOnboardingStage;

}  // namespace vantorel::onboarding
