#include "vantorel/app_onboarding/accessibility_prompt.hpp"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <utility>
#include <vector>

#include "vantorel/app_onboarding/screen_behind.hpp"
#include "vantorel/chrome/keyboard_return.hpp"

namespace vantorel::app_onboarding {

// Carries the view's one answer: the QML signal, or false when the window goes first.
class PromptAnswer final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void give(bool allowed) {
        if (given_) return;
        given_ = true;
        Q_EMIT answered(allowed);
    }
public Q_SLOTS:
    void fromView(bool allowed) { give(allowed); }
    void closed() { give(false); }
Q_SIGNALS:
    void answered(bool allowed);

private:
    bool given_ = false;
};

namespace {

// The card's corner radius in AccessibilityPrompt.qml.
constexpr qreal kPromptCornerRadius = 18;

// Keys held for the prompt until it has the keyboard; far more than anyone types meanwhile.
constexpr std::size_t kHeldKeysBound = 64;

}  // namespace

AccessibilityPrompt::AccessibilityPrompt(const chrome::KeyboardWatch& keyboard) : keyboard_(keyboard) {}
AccessibilityPrompt::~AccessibilityPrompt() = default;

void AccessibilityPrompt::deliverHeldKeys() {
    QPointer<QQuickView> prompt = prompt_;
    if (!prompt || QGuiApplication::focusWindow() != prompt) return;
    const auto keys = std::exchange(heldKeys_, {});
    // A key may answer the prompt, which then goes with the keys after it.
    for (const auto& key : keys) {
        if (!prompt) return;
        QCoreApplication::sendEvent(prompt, key.get());
    }
}

bool AccessibilityPrompt::holdKey(const QKeyEvent& key) {
    if (!prompt_) return false;
    if (heldKeys_.size() < kHeldKeysBound) heldKeys_.emplace_back(key.clone());
    if (QGuiApplication::focusWindow() == prompt_) {
        deliverHeldKeys();
    } else {
        bringForward();
    }
    return true;
}

bool AccessibilityPrompt::shown() const {
    return !prompt_.isNull();
}

void AccessibilityPrompt::bringForward() {
    auto prompt = prompt_;
    if (!prompt) return;
    prompt->raise();
    prompt->requestActivate();
    if (auto* root = prompt->rootObject()) root->forceActiveFocus();
}

QCoro::Task<bool> AccessibilityPrompt::ask() {
    // One question at a time: a second caller (the panel's "Open Settings" while the start-up
    // question is up) brings the open one forward and shares its answer.
    if (PromptAnswer* pending = answer_) {
        bringForward();
        auto sharing = qCoro(pending, &PromptAnswer::answered);
        co_return co_await std::move(sharing);
    }
    auto* window = new QQuickView;
    window->setFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setColor(Qt::transparent);
    window->setTitle(QString::fromLatin1(accessibilityPromptTitle));
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    keepRoundedShape(*window, kPromptCornerRadius);
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Onboarding/AccessibilityPrompt.qml")));
    auto* root = window->rootObject();
    if (!root) {
        delete window;
        co_return false;
    }
    auto* answer = new PromptAnswer;
    QObject::connect(root, SIGNAL(answered(bool)), answer, SLOT(fromView(bool)));
    QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)), answer, SLOT(closed()));
    QObject::connect(window, &QObject::destroyed, answer, [answer] { answer->give(false); });

    const QSize size = root->size().toSize();
    if (auto* screen = screenUnderPointer()) {
        const auto area = screen->availableGeometry();
        const QRect frame(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
        window->setScreen(screen);
        window->setGeometry(frame);
    }
    prompt_ = window;
    answer_ = answer;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, window, [this] { deliverHeldKeys(); });
    const auto keyboard = chrome::KeyboardReturn::take(keyboard_);
    window->show();
    window->raise();
    window->requestActivate();
    root->forceActiveFocus();

    auto answering = qCoro(answer, &PromptAnswer::answered);
    const bool allowed = co_await std::move(answering);
    answer_ = nullptr;
    answer->deleteLater();
    if (auto shown = prompt_) {
        shown->hide();
        shown->deleteLater();
    }
    prompt_ = nullptr;
    heldKeys_.clear();
    keyboard.giveBack();
    co_return allowed;
}

}  // namespace vantorel::app_onboarding

#include "accessibility_prompt.moc"
