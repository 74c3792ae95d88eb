#include "vantorel/app_supervision/keyring_unlock.hpp"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingReply>

#include <qcoro/qcorodbuspendingcall.h>

#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
constexpr int kBusTimeoutMs = 5'000;

}  // namespace

QCoro::Task<QString> KeyringUnlock::defaultCollection() {
    auto read = QDBusMessage::createMethodCall(kService, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                               QStringLiteral("ReadAlias"));
    read << QStringLiteral("default");
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(read, kBusTimeoutMs);
    co_await pending;
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError() || reply.value().path() == QStringLiteral("/")) co_return QString();
    co_return reply.value().path();
}

QCoro::Task<bool> KeyringUnlock::isLocked(const QString& collection) {
    auto get = QDBusMessage::createMethodCall(kService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get, kBusTimeoutMs);
    co_await pending;
    const QDBusPendingReply<QDBusVariant> reply = pending;
    co_return !reply.isError() && reply.value().variant().toBool();
}

QCoro::Task<bool> KeyringUnlock::openPrompt(const QString& collection) {
    auto unlock = QDBusMessage::createMethodCall(
        kService, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    const QDBusPendingCall unlocking = QDBusConnection::sessionBus().asyncCall(unlock, kBusTimeoutMs);
    co_await unlocking;
    const QDBusPendingReply<QList<QDBusObjectPath>, QDBusObjectPath> reply = unlocking;
    if (reply.isError()) {
        shell::VantorelLog::error("keyring: unlock request failed: " + reply.error().message().toStdString());
        co_return false;
    }
    const QString prompt = reply.argumentAt<1>().path();
    if (prompt == QStringLiteral("/")) co_return true;  // unlocked without asking
    auto bus = QDBusConnection::sessionBus();
    bus.connect(kService, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                SLOT(promptCompleted(bool, QDBusVariant)));
    keyboard_ = chrome::KeyboardReturn::take(keyboardWatch_);
    auto show = QDBusMessage::createMethodCall(kService, prompt, kPromptInterface, QStringLiteral("Prompt"));
    show << QString();  // no parent window: the prompt is the desktop's own
    const QDBusPendingCall showing = bus.asyncCall(show, kBusTimeoutMs);
    co_await showing;
    if (showing.isError()) {
        bus.disconnect(kService, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                       SLOT(promptCompleted(bool, QDBusVariant)));
        shell::VantorelLog::error("keyring: the unlock prompt could not be shown: " +
                                  showing.error().message().toStdString());
        dismissed_ = true;
        Q_EMIT promptDismissed();
        co_return false;
    }
    promptPath_ = prompt;
    shell::VantorelLog::info("keyring: locked; asked the keyring to unlock it");
    co_return false;
}

QCoro::Task<KeyringUnlock::State> KeyringUnlock::ensureUnlocked() {
    const QString collection = co_await defaultCollection();
    if (collection.isEmpty() || !co_await isLocked(collection)) co_return State::usable;
    if (!promptPath_.isEmpty()) co_return State::prompting;
    if (dismissed_) co_return State::dismissed;
    if (co_await openPrompt(collection)) co_return State::usable;
    co_return promptPath_.isEmpty() ? State::dismissed : State::prompting;
}

void KeyringUnlock::promptCompleted(bool dismissed, const QDBusVariant&) {
    QDBusConnection::sessionBus().disconnect(kService, promptPath_, kPromptInterface, QStringLiteral("Completed"), this,
                                             SLOT(promptCompleted(bool, QDBusVariant)));
    promptPath_.clear();
    dismissed_ = dismissed;
    shell::VantorelLog::info(dismissed ? "keyring: the unlock prompt was dismissed" : "keyring: unlocked");
    keyboard_.giveBack();
    if (dismissed) {
        Q_EMIT promptDismissed();
    } else {
        Q_EMIT unlocked();
    }
}

}  // namespace vantorel::app
