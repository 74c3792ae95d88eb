// The one owner of the first-run flow for the application's run: whether onboarding is finished,
// the current onboarding model (a new one per replay), the callers waiting for it to end, and its
// window. Finishing writes the completion flag "dev.vantorel.onboarding.completed.v1", stops the
// download monitor, closes the window, releases every waiter in the order it began waiting and
// opens the recall overlay. The flag is never written false; the launch argument "--onboarding"
// starts the run unfinished whatever the flag says, without changing it.
// While the window is up, every key event of the application feeds the hot-key practice (nothing
// is swallowed), and the global hot key is offered to the practice first (offerHotKeyPress).
// What onboarding needs of the rest of the application (the overlay, the settings window, the
// daemon, the command-line installer, the installed applications) comes in through OnboardingHost,
// so this library sits below the overlay and the delegate that use it.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtQuick/QQuickView>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/onboarding/onboarding_exclusions.hpp"
#include "vantorel/onboarding/vantorel_onboarding_model.hpp"
#include "vantorel/overlay/recall_hot_key_store.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/engine_services.hpp"

namespace vantorel::app_onboarding {

struct OnboardingHost {
    // The shared hot-key store the practice and the recorder use.
    overlay::RecallHotKeyStore* hotKeys = nullptr;
    // Brings the recall overlay up, as after finishing.
    std::function<void()> showOverlay;
    // Hides a visible overlay without handing the focus back (replay).
    std::function<void()> hideOverlay;
    // Closes the settings window (replay).
    std::function<void()> hideSettings;
    // Starts the daemon when needed; answers its socket path or the error to show.
    std::function<QCoro::Task<std::expected<std::string, QString>>()> reachDaemon;
    // The exchanges its clients join: the application's, which its quit ends.
    std::shared_ptr<recall_client::ExchangesInFlight> exchanges = std::make_shared<recall_client::ExchangesInFlight>();
    // The command-line installer: its status line, whether it is installed, and an install
    // that answers the installer's error text.
    std::function<QString()> cliStatus;
    std::function<bool()> cliInstalled;
    std::function<QCoro::Task<std::expected<void, QString>>()> installCli;
    // The installed applications, which the privacy stage's chooser lists.
    std::shared_ptr<const settings::DesktopApplications> applications;
    // What the daemon can run: the models stage asks for no pack it cannot.
    recall_client::BuildRuntimes runtimes;
    // The composition root's objects the window's items read (the chooser's application icons).
    const shell::EngineServices* engines = nullptr;
};

class OnboardingController final : public QObject {
    Q_OBJECT
public:
    static constexpr auto completedKey = "dev.vantorel.onboarding.completed.v1";
    static constexpr auto forcingArgument = "--onboarding";

    // Over the application's settings store and command line; the requests to the daemon run on
    // `calls`, the root's client-call pool (or, built without a root, a pool of its own).
    OnboardingController(QSettings& defaults, const QStringList& arguments, shell::ClientCalls calls = {},
                         QObject* parent = nullptr);
    ~OnboardingController() override;

    // The application fills it once, at launch, before anything is shown; a first model is made
    // then (one exists from here on, whether onboarding is shown or not).
    void setHost(OnboardingHost host);

    [[nodiscard]] bool isFinished() const noexcept { return isFinished_; }
    [[nodiscard]] onboarding::VantorelOnboardingModel* model() const noexcept { return model_; }
    [[nodiscard]] QQuickView* window() const noexcept { return window_; }
    [[nodiscard]] bool isPanelVisible() const noexcept { return window_ && window_->isVisible(); }

    // Shows onboarding unless it is finished or already shown. The delegate calls it at launch.
    void showIfNeeded();
    // Returns at once when finished; otherwise when the finish() that ends this period runs.
    [[nodiscard]] QCoro::Task<> waitUntilFinished();
public Q_SLOTS:
    // Ends onboarding; a second call while nothing is shown does nothing.
    void finish();

public:
    // Shows onboarding again with a fresh model (the settings' "Replay"); a visible window is
    // only brought to the front.
    void replay();
    // The global hot key's press while the window is up: true when the practice took it.
    bool offerHotKeyPress();

Q_SIGNALS:
    // Emitted by finish(), after the flag is written; each waiter resumes on it in turn.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    onboarding::VantorelOnboardingModel* makeModel();
    void show();
    void dismissPanel();

    QSettings& defaults_;
    OnboardingHost host_;
    const shell::ClientCalls calls_;
    QPointer<onboarding::VantorelOnboardingModel> model_;
    QPointer<QQuickView> window_;
    bool practiceMonitorInstalled_ = false;
    bool isFinished_ = false;
};

}  // namespace vantorel::app_onboarding
