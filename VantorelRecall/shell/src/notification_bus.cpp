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
        case Notification::preferencesDidChange:
            return QStringLiteral("dev.vantorel.preferences-did-change");
    }
    return {};
}

void NotificationBus::post(Notification notification, const QVariant& object) {
    switch (notification) {
        case Notification::recallDidOpen:
            Q_EMIT recallDidOpen(object);
            break;
        case Notification::recallWillHide:
            Q_EMIT recallWillHide();
            break;
        case Notification::recallToggleAudio:
            Q_EMIT recallToggleAudio();
            break;
        case Notification::systemSessionWillSuspend:
            Q_EMIT systemSessionWillSuspend();
            break;
        case Notification::systemSessionDidResume:
            Q_EMIT systemSessionDidResume();
            break;
        case Notification::preferencesDidChange:
            Q_EMIT preferencesDidChange();
            break;
    }
    Q_EMIT posted(notification, object);
}

}  // namespace vantorel::shell
