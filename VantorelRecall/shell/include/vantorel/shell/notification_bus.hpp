// The application's in-process notification bus, which the composition root builds once and hands
// to whoever posts or observes (the recall screen's controller, which QML makes, reads it through
// its engine: shell::EngineServices). Six notifications, each a signal; none
// carries user information, and only recall-did-open carries an object (the day-summary slot to
// open, or an invalid QVariant for none).
//
//   recall-did-open            posted by the overlay controller when it shows the overlay
//   recall-will-hide           the overlay controller before it hides or stops the overlay; the
//                              permission panel and the onboarding replay
//   recall-toggle-audio        the overlay's key handling on Space
//   system-session-will-suspend  the delegate's pause on screen lock or sleep
//   system-session-did-resume  the delegate's resume on unlock or wake
//   preferences-did-change     every write of an application preference (the audio choice); the
//                              permission state follows it
// The first five are observed by the overlay root view. Post with post(Notification::..., object) or
// by emitting the signal; observe by connecting to the signal (or to `posted` for every one).
// Threading: the bus lives on the GUI thread; a post from another thread reaches observers
// through their queued connections.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace vantorel::shell {

enum class Notification {
    recallDidOpen,
    recallWillHide,
    recallToggleAudio,
    systemSessionWillSuspend,
    systemSessionDidResume,
    preferencesDidChange,
};

// "dev.vantorel.recall-did-open" and the five others, as the logs name them.
[[nodiscard]] QString notificationName(Notification notification);

class NotificationBus final : public QObject {
    Q_OBJECT
public:
    explicit NotificationBus(QObject* parent = nullptr) : QObject(parent) {}

    void post(Notification notification, const QVariant& object = {});

Q_SIGNALS:
    void recallDidOpen(const QVariant& slot);
    void recallWillHide();
    void recallToggleAudio();
    void systemSessionWillSuspend();
    void systemSessionDidResume();
    void preferencesDidChange();
    // Every post, after its own signal.
    void posted(vantorel::shell::Notification notification, const QVariant& object);
};

}  // namespace vantorel::shell
