#include "vantorel/app_onboarding/permission_guide_controller.hpp"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include <algorithm>

#include "vantorel/app_onboarding/screen_behind.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/onboarding/backdrop_image.hpp"

namespace vantorel::app_onboarding {

using onboarding::RequiredPermission;

namespace {

constexpr int kWidth = 392;
constexpr int kHeight = 214;
constexpr int kInset = 28;
// How far the frosted card spreads what lies behind it, in points.
constexpr int kBlurRadius = 20;
// The card's corner radius in PermissionSettingsGuide.qml.
constexpr qreal kCornerRadius = 20;

}  // namespace

PermissionGuideController::PermissionGuideController(onboarding::Sleeper sleeper, QObject* parent)
    : QObject(parent), poll_(pollInterval, std::move(sleeper)) {}

PermissionGuideController::~PermissionGuideController() {
    delete window_;
}

void PermissionGuideController::ensureWindow() {
    if (window_) return;
    window_ = new QQuickView;
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window_->setColor(Qt::transparent);
    window_->setResizeMode(QQuickView::SizeViewToRootObject);
    window_->setMinimumSize({kWidth, kHeight});
    window_->setMaximumSize({kWidth, kHeight});
    keepRoundedShape(*window_, kCornerRadius);
    window_->setTitle(QStringLiteral("Vantorel permission guide"));
    // The modules' files live under qrc:/qt/qml, which this Qt does not search by itself.
    window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Onboarding/PermissionSettingsGuide.qml")));
    if (auto* card = window_->rootObject()) {
        connect(card, SIGNAL(dismiss()), this, SLOT(hide()));
    }
}

void PermissionGuideController::showAfterOpeningSettings(RequiredPermission permission) {
    hide();
    QTimer::singleShot(showDelay, this, [this, permission] { show(permission); });
}

void PermissionGuideController::show(RequiredPermission permission) {
    ensureWindow();
    if (auto* card = window_->rootObject()) {
        card->setProperty("guide", QVariant::fromValue(onboarding::settingsGuide(permission)));
        card->setProperty("hotKeys", QVariant::fromValue(host_.hotKeys));
    }
    if (auto* screen = screenUnderPointer()) {
        const auto area = screen->availableGeometry();
        const QRect frame(area.right() + 1 - kWidth - kInset, area.top() + kInset, kWidth, kHeight);
        showScreenBehind(*screen, frame);
        window_->setScreen(screen);
        window_->setGeometry(frame);
    }
    window_->setOpacity(0.0);
    window_->show();
    window_->raise();
    auto* fadeIn = new QPropertyAnimation(window_, "opacity", window_);
    fadeIn->setDuration(140);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    monitorPermission(permission);
}

void PermissionGuideController::showScreenBehind(QScreen& screen, const QRect& frame) {
    auto* card = window_->rootObject();
    if (!card) return;
    // A card that stays where it is keeps its snapshot; one that moves while up would grab
    // itself, so it goes without.
    if (window_->isVisible() && window_->geometry() == frame) return;
    const QImage behind = window_->isVisible() ? QImage() : grabScreenBehind(screen, frame);
    card->setProperty("blurredBehind", behind.isNull()
                                           ? QVariant::fromValue(nullptr)
                                           : QVariant(onboarding::blurredBackdrop(
                                                 behind, static_cast<int>(kBlurRadius * behind.devicePixelRatio()))));
}

void PermissionGuideController::monitorPermission(RequiredPermission permission) {
    // The guide is touched only while the scope holds.
    auto tick = [scope = shell::WaitScope(this), guide = this,
                 permission](onboarding::PollingLoop::IsCurrent isCurrent) -> QCoro::Task<bool> {
        if (!scope.isCurrent() || !guide->isVisible() || !guide->host_.provider) co_return false;
        auto reading = guide->host_.provider->isGranted(permission);
        auto grantedLoaded = co_await scope.wait(std::move(reading));
        if (!grantedLoaded) co_return false;
        const bool granted = *grantedLoaded;
        if (!isCurrent()) co_return false;
        if (granted) guide->hide();
        co_return !granted;
    };
    poll_.start(std::move(tick));
}

void PermissionGuideController::hide() {
    poll_.stop();
    if (window_ && window_->isVisible()) {
        window_->hide();
        window_->setOpacity(1.0);
    }
}

bool PermissionGuideController::isVisible() const {
    return window_ && window_->isVisible();
}

QCoro::Task<> PermissionGuideController::openSettingsAfterAsking(onboarding::SystemPermissionCoordinator& coordinator,
                                                                 RequiredPermission permission) {
    QPointer guard(&coordinator);
    auto asking = coordinator.requestAgain(permission);
    const bool asked = co_await std::move(asking);
    // Another ask runs (a second click meanwhile): it goes on alone.
    if (!asked || !guard || coordinator.isGranted(permission)) co_return;
    if (host_.hideOverlay) host_.hideOverlay();
    showAfterOpeningSettings(permission);
    coordinator.openSettings(permission);
}

void PermissionGuideController::openSettings(onboarding::SystemPermissionCoordinator* coordinator,
                                             RequiredPermission permission) {
    if (!coordinator ||
        std::ranges::find(onboarding::allRequiredPermissions, permission) == onboarding::allRequiredPermissions.end()) {
        return;
    }
    [[maybe_unused]] auto running = openSettingsAfterAsking(*coordinator, permission);
}

}  // namespace vantorel::app_onboarding
