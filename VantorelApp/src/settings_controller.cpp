#include "vantorel/app/settings_controller.hpp"

#include <QtCore/QEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtGui/QScreen>
#include <QtQuick/QQuickView>

#include "vantorel/app_install/cli_install.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/settings/settings_page.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

constexpr QSize kWindowSize(820, 620);

settings::SettingsModelEnvironment environmentOf(const common::Environment& launch, const DaemonSupervisor& supervisor,
                                                 std::shared_ptr<const settings::DesktopApplications> applications,
                                                 QSettings& preferences, shell::NotificationBus& bus) {
    settings::SettingsModelEnvironment environment(preferences);
    environment.preferencesBus = &bus;
    environment.socketPath = supervisor.socketPath();
    environment.exchanges = supervisor.exchanges();
    environment.calls = &supervisor.calls();
    environment.defaultDataDirectory = supervisor.defaultDataDirectory();
    environment.defaultModelDirectory = supervisor.defaultModelDirectory();
    environment.logDirectory = shell::VantorelLog::directory(launch);
    environment.cli.install = [launch, &supervisor]() -> std::expected<std::filesystem::path, std::string> {
        auto installed = VantorelCliInstall::install(launch, VantorelCliInstall::daemonLocations(launch, supervisor));
        if (!installed) return std::unexpected(std::move(installed.error().description));
        return *installed;
    };
    environment.cli.isOnPath = [launch] { return VantorelCliInstall::isOnPath(launch); };
    environment.cli.statusSummary = [launch] { return VantorelCliInstall::statusSummary(launch); };
    // "Ready" only for a client that reaches the daemon, not for a file that merely exists.
    environment.cli.isInstalled = [launch] {
        return VantorelCliInstall::isInstalled(launch) && VantorelCliInstall::answersStatus(launch).has_value();
    };
    environment.useDesktopApplications(std::move(applications));
    const auto& bundle = shell::ApplicationBundle::current();
    environment.runtimes = buildRuntimes(launch.variables(), bundle.folder, bundle.repositoryRoot);
    return environment;
}

// Closing the window by its frame hides the settings the same way the Close button does.
class CloseWatcher final : public QObject {
public:
    explicit CloseWatcher(VantorelSettingsController& controller) : QObject(&controller), controller_(controller) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) controller_.hide();
        return QObject::eventFilter(watched, event);
    }

private:
    VantorelSettingsController& controller_;
};

}  // namespace

VantorelSettingsController::VantorelSettingsController(
    const common::Environment& environment, const DaemonSupervisor& supervisor,
    std::shared_ptr<const settings::DesktopApplications> applications, QSettings& settings, shell::NotificationBus& bus,
    const shell::EngineServices& engines, const chrome::KeyboardWatch& keyboard)
    : model_(std::make_unique<settings::VantorelSettingsModel>(
          environmentOf(environment, supervisor, std::move(applications), settings, bus))),
      engines_(engines),
      keyboardWatch_(keyboard) {
    connect(model_.get(), &settings::VantorelSettingsModel::onboardingReplayRequested, this, [this] {
        hide();
        Q_EMIT onboardingReplayRequested();
    });
}

void VantorelSettingsController::ensureWindow() {
    if (window_) return;
    window_ = new QQuickView();
    // The views' own modules (the hot-key field of the overlay's) live in the program's resources.
    window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engines_.provideTo(*window_->engine());
    window_->setTitle(QStringLiteral("Vantorel Settings"));
    window_->setColor(QColor::fromRgbF(0.055F, 0.052F, 0.06F));
    window_->setResizeMode(QQuickView::SizeRootObjectToView);
    window_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.get())},
                                   {QStringLiteral("hotKeys"), QVariant::fromValue<QObject*>(hotKeys_.data())}});
    window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Settings/VantorelSettingsView.qml")));
    if (auto* root = window_->rootObject()) {
        connect(root, SIGNAL(closeRequested()), window_, SLOT(close()));
    }
    window_->installEventFilter(new CloseWatcher(*this));
}

void VantorelSettingsController::setHotKeys(overlay::RecallHotKeyStore* hotKeys) {
    hotKeys_ = hotKeys;
    if (auto* root = window_ ? window_->rootObject() : nullptr) {
        root->setProperty("hotKeys", QVariant::fromValue<QObject*>(hotKeys));
    }
}

void VantorelSettingsController::show() {
    isPresented_ = true;
    Q_EMIT isPresentedChanged();
    if (presentInOverlay) {
        presentInOverlay();
        model_->refresh();
        return;
    }
    ensureWindow();
    if (auto* root = window_->rootObject(); root && !window_->isVisible()) {
        root->setProperty("page", static_cast<int>(settings::VantorelSettingsPage::General));
    }
    // A fixed 820 x 620, or the screen's free area where that is smaller; the pages scroll within.
    const QSize size = kWindowSize.boundedTo(window_->screen()->availableSize());
    window_->setMinimumSize(size);
    window_->setMaximumSize(size);
    window_->resize(size);
    if (!window_->isVisible()) keyboard_ = chrome::KeyboardReturn::take(keyboardWatch_);
    window_->show();
    window_->raise();
    window_->requestActivate();
    model_->refresh();
}

void VantorelSettingsController::hide() {
    if (isPresented_) {
        isPresented_ = false;
        Q_EMIT isPresentedChanged();
    }
    model_->models()->stopDownloadMonitor();
    if (window_ && window_->isVisible()) {
        window_->hide();
        keyboard_.giveBack();
    }
}

}  // namespace vantorel::app
