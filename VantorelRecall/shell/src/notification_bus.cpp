#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::shell {

QString notificationName(Notification notification) {
    switch (notification) {
    case Notification::recallDidOpen:
        return QStringLiteral("dev.vantorel.recall-did-open");
    case Notification::recallWillHide:
        return QStringLiteral("dev.vantorel.recall-will-hide");
    case Notification::recallToggleAudio:
        return QStringLiteral("dev.vantorel.recall-toggle-audio");
    case Notification::systemSessionWillSuspend:
        return QStringLiteral("dev.vantorel.system-session-will-suspend");
    case Notification::systemSessionDidResume:
        return QStringLiteral("dev.vantorel.system-session-did-resume");
    }
    return {};
}

NotificationBus& NotificationBus::shared() {
    static NotificationBus* const bus = new NotificationBus;
    return *bus;
}

void NotificationBus::post(Notification notification, const QVariant& object) {
    switch (notification) {
    case Notification::recallDidOpen:
        emit recallDidOpen(object);
        break;
    case Notification::recallWillHide:
        emit recallWillHide();
        break;
    case Notification::recallToggleAudio:
        emit recallToggleAudio();
        break;
    case Notification::systemSessionWillSuspend:
        emit systemSessionWillSuspend();
        break;
    case Notification::systemSessionDidResume:
        emit systemSessionDidResume();
        break;
    }
    emit posted(notification, object);
}

}  // namespace vantorel::shell
