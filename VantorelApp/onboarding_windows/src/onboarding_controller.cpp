#include "vantorel/app_onboarding/onboarding_controller.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

#include <qcoro/qcorosignal.h>

#include <optional>

#include "vantorel/app_onboarding/screen_behind.hpp"
#include "vantorel/chrome/keyboard_return.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/onboarding/daemon_exchange.hpp"
#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app_onboarding {

using onboarding::OnboardingExclusions;
using onboarding::VantorelOnboardingModel;
using onboarding::VantorelOnboardingModelActions;

namespace {

constexpr int kRise = 14;
constexpr int kAboveCentre = 40;
// The card's corner radius in VantorelOnboardingView.qml.
constexpr qreal kCardCornerRadius = 22;

// An operation of the exclusions, when they still exist. A plain function, so that what it needs
// lives in its own frame rather than in the closure that called it.
template <class... Args>
QCoro::Task<> onExclusions(QPointer<OnboardingExclusions> list,
                           QCoro::Task<> (OnboardingExclusions::*operation)(Args...), Args... args) {
    if (!list) co_return;
    auto running = (list.data()->*operation)(std::move(args)...);
    co_await std::move(running);
}

}  // namespace

OnboardingController::OnboardingController(QSettings& defaults, const QStringList& arguments, shell::ClientCalls calls,
                                           QObject* parent)
    : QObject(parent), defaults_(defaults), calls_(std::move(calls)) {
    isFinished_ = defaults_.value(completedKey, false).toBool() && !arguments.contains(QLatin1String(forcingArgument));
}

OnboardingController::~OnboardingController() {
    if (practiceMonitorInstalled_) qApp->removeEventFilter(this);
    delete window_;
}

void OnboardingController::setHost(OnboardingHost host) {
    host_ = std::move(host);
    if (model_) model_->deleteLater();
    model_ = makeModel();
}

VantorelOnboardingModel* OnboardingController::makeModel() {
    auto* exclusions = new OnboardingExclusions({.reachDaemon = host_.reachDaemon,
                                                 .exchanges = host_.exchanges,
                                                 .calls = &*calls_,
                                                 .applications = host_.applications});
    QPointer<OnboardingExclusions> list(exclusions);
    onboarding::VantorelOnboardingPrivacyActions privacy{
        .excludedRules = [list](common::ExclusionKind kind) { return list ? list->rules(kind) : QStringList(); },
        .protectedApps = [list] { return list ? list->protectedBundleIds() : QSet<QString>(); },
        .refresh = [list] { return onExclusions(list, &OnboardingExclusions::load); },
        .choosableApps = [list] { return list ? list->choosableBundleIds() : QStringList(); },
        .exclude = [list](common::ExclusionKind kind,
                          QString text) { return onExclusions(list, &OnboardingExclusions::exclude, kind, text); },
        .include = [list](common::ExclusionKind kind,
                          QString rule) { return onExclusions(list, &OnboardingExclusions::include, kind, rule); },
        .displayName = [list](const QString& id) { return list ? list->displayName(id) : id; },
        .iconPath = [list](const QString& id) { return list ? list->iconPath(id) : std::nullopt; },
        .message = [list] { return list ? list->message() : std::nullopt; },
    };
    onboarding::VantorelOnboardingCliActions cli{
        .status = host_.cliStatus,
        .isInstalled = host_.cliInstalled,
        .install = host_.installCli,
        .pathExportLine = [] { return QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\""); },
    };
    auto reach = host_.reachDaemon;
    auto exchanges = host_.exchanges;
    // The controller outlives the model and every request its stages started.
    QThreadPool* calls = &*calls_;
    VantorelOnboardingModelActions models{
        .status =
            [calls, reach, exchanges] {
                return onboarding::unownedDaemonExchange(
                    *calls, reach, exchanges,
                    [](recall_client::UnixSocketDaemonClient& client) { return client.modelLibrary(); });
            },
        .download =
            [calls, reach, exchanges](std::vector<std::string> ids) {
                return onboarding::unownedDaemonExchange(
                    *calls, reach, exchanges,
                    [ids](recall_client::UnixSocketDaemonClient& client) { return client.startModelDownloads(ids); });
            },
        .runtimes = host_.runtimes,
    };
    auto* model =
        new VantorelOnboardingModel(*host_.hotKeys, std::move(privacy), std::move(cli), std::move(models), {}, this);
    exclusions->setParent(model);
    // Each stage the user reaches is one log line: what a support report needs of the flow.
    connect(model, &VantorelOnboardingModel::stageChanged, model, [model] {
        static constexpr const char* names[] = {"hot key", "privacy", "command-line client", "models"};
        shell::VantorelLog::info(std::string("onboarding: ") + names[static_cast<int>(model->stage())] + " stage");
    });
    // The lists live behind the callbacks: their changes redraw the privacy stage too.
    connect(exclusions, &OnboardingExclusions::changed, model->privacyStage(),
            &onboarding::OnboardingPrivacyStage::changed);
    return model;
}

void OnboardingController::showIfNeeded() {
    if (isFinished_ || window_) return;
    show();
}

void OnboardingController::show() {
    shell::VantorelLog::info("onboarding: shown");
    auto* window = new QQuickView;
    window_ = window;
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setColor(Qt::transparent);
    window->setTitle(QStringLiteral("Welcome to Vantorel"));
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    keepRoundedShape(*window, kCardCornerRadius);
    // The modules' files live under qrc:/qt/qml, which this Qt does not search by itself.
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (host_.engines) host_.engines->provideTo(*window->engine());
    window->setInitialProperties(
        {{"model", QVariant::fromValue(model_.data())},
         {"greeting", onboarding::VantorelGreeting::now(QDateTime::fromMSecsSinceEpoch(common::now_ms()))}});
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Onboarding/VantorelOnboardingView.qml")));
    if (auto* root = window->rootObject()) {
        connect(root, SIGNAL(finish()), this, SLOT(finish()));
        root->forceActiveFocus();
    }
    const QSize size = window->rootObject() ? window->rootObject()->size().toSize() : QSize(460, 480);
    QRect target(QPoint(), size);
    if (auto* screen = screenUnderPointer()) {
        const auto area = screen->availableGeometry();
        target.moveTo(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2 - kAboveCentre);
        window->setScreen(screen);
    }
    window->setGeometry(target.translated(0, kRise));
    window->setOpacity(0.0);
    window->show();
    window->raise();
    window->requestActivate();
    if (!practiceMonitorInstalled_) {
        qApp->installEventFilter(this);
        practiceMonitorInstalled_ = true;
    }
    auto* appear = new QParallelAnimationGroup(window);
    auto* fade = new QPropertyAnimation(window, "opacity");
    fade->setDuration(340);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    auto* rise = new QPropertyAnimation(window, "y");
    rise->setDuration(340);
    rise->setEndValue(target.y());
    rise->setEasingCurve(QEasingCurve::OutCubic);
    appear->addAnimation(fade);
    appear->addAnimation(rise);
    appear->start(QAbstractAnimation::DeleteWhenStopped);
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event) {
    // Each key event passes the window first and then its items: take it once, at the window.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType() &&
        model_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The desktop reports the modifiers held before the event: a modifier's own press or
        // release is folded in here so the keycap lights while it is down.
        Qt::KeyboardModifiers held = key->modifiers();
        if (const auto own = overlay::modifierOfKey(key->key()); own != Qt::NoModifier) {
            held.setFlag(own, event->type() == QEvent::KeyPress);
        }
        auto* practice = model_->hotKeyStage();
        practice->updatePracticeModifiers(overlay::RecallHotKeyModifiers::fromEvent(held));
        if (const auto portable = overlay::portableKeyFor(key->key())) {
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
                practice->updatePracticeKey(portable->keyCode, false);
            } else if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
                practice->updatePracticeKey(portable->keyCode, true);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool OnboardingController::offerHotKeyPress() {
    return isPanelVisible() && model_ && model_->hotKeyStage()->registerPractice();
}

QCoro::Task<> OnboardingController::waitUntilFinished() {
    if (isFinished_) co_return;
    // Connections are called in the order they were made: waiters resume in arrival order.
    co_await qCoro(this, &OnboardingController::finished);
}

void OnboardingController::finish() {
    if (isFinished_ && !isPanelVisible()) return;
    isFinished_ = true;
    shell::VantorelLog::info("onboarding: finished");
    if (auto* models = model_ ? model_->modelsStage() : nullptr) models->stopObservingDownloads();
    defaults_.setValue(completedKey, true);
    defaults_.sync();
    dismissPanel();
    Q_EMIT finished();
    if (host_.showOverlay) host_.showOverlay();
}

void OnboardingController::dismissPanel() {
    if (practiceMonitorInstalled_) {
        qApp->removeEventFilter(this);
        practiceMonitorInstalled_ = false;
    }
    if (!window_) return;
    QQuickView* old = window_;
    window_ = nullptr;
    // While it fades it takes no keyboard: the overlay shown in its place keeps it, also when a
    // prompt over the overlay closes and the desktop hands the keyboard to this window.
    chrome::KeyboardReturn::refuseTo(*old);
    auto* fade = new QPropertyAnimation(old, "opacity", old);
    fade->setDuration(200);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, old, [old] {
        old->hide();
        old->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingController::replay() {
    if (isPanelVisible()) {
        window_->raise();
        window_->requestActivate();
        return;
    }
    if (host_.hideSettings) host_.hideSettings();
    if (host_.hideOverlay) host_.hideOverlay();
    if (model_) model_->deleteLater();
    model_ = makeModel();
    isFinished_ = false;
    show();
}

}  // namespace vantorel::app_onboarding
