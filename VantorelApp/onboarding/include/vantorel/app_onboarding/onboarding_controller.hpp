// The one owner of the first-run flow for the application's run: whether onboarding is finished,
// the callers waiting for it to end, and (once shown) its window. Finishing writes the completion
// flag "dev.vantorel.onboarding.completed.v1", releases every waiter in the order it began
// waiting and opens the recall overlay. The flag is never written false; the launch argument
// "--onboarding" starts the run unfinished whatever the flag says, without changing it.
// What onboarding needs of the rest of the application (the overlay, the settings window, the
// daemon, the command-line installer) comes in through OnboardingHost, so this library sits below
// the overlay and the delegate that use it.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantorel::app_onboarding {

struct OnboardingHost {
    // Brings the recall overlay up, as after finishing.
    std::function<void()> showOverlay;
};

class OnboardingController final : public QObject {
    Q_OBJECT
public:
    static constexpr auto completedKey = "dev.vantorel.onboarding.completed.v1";
    static constexpr auto forcingArgument = "--onboarding";

    // The application's: its settings store and command line.
    static OnboardingController& shared();

    OnboardingController(QSettings& defaults, const QStringList& arguments, QObject* parent = nullptr);

    // The application fills it once, at launch, before anything is shown.
    void setHost(OnboardingHost host) { host_ = std::move(host); }

    [[nodiscard]] bool isFinished() const noexcept { return isFinished_; }

    // Returns at once when finished; otherwise when the finish() that ends this period runs.
    [[nodiscard]] QCoro::Task<> waitUntilFinished();

    // Ends onboarding; a second call while nothing is shown does nothing.
    void finish();

Q_SIGNALS:
    // Emitted by finish(), after the flag is written; each waiter resumes on it in turn.
    void finished();

private:
    QSettings& defaults_;
    OnboardingHost host_;
    bool isFinished_ = false;
};

}  // namespace vantorel::app_onboarding
