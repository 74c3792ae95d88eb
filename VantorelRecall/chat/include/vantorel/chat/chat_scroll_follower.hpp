// The chat window's scroll-follow rules over ChatAutoScrollState: the transcript keeps its end in
// sight while new content arrives until the user scrolls more than 40 points away, and comes back
// to it when the user scrolls near the end, presses the latest button, starts a send or selects
// another conversation. Each request to scroll to the end advances `scrollRequest`; the view
// scrolls once per new value, after the newest content has been laid out.
// Threading: GUI thread.
#pragma once

#include <QObject>
#include <qqmlregistration.h>

#include "vantorel/chat/chat_transcript.hpp"

namespace vantorel::chat {

class ChatScrollFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isFollowingLatest READ isFollowingLatest NOTIFY stateChanged)
    Q_PROPERTY(double distanceFromBottom READ distanceFromBottom NOTIFY stateChanged)
    Q_PROPERTY(bool showsLatestButton READ showsLatestButton NOTIFY stateChanged)
    Q_PROPERTY(int scrollRequest READ scrollRequest NOTIFY scrollRequestChanged)

public:
    explicit ChatScrollFollower(QObject* parent = nullptr);

    [[nodiscard]] bool isFollowingLatest() const { return state_.isFollowingLatest; }
    [[nodiscard]] double distanceFromBottom() const { return state_.distanceFromBottom; }
    [[nodiscard]] bool showsLatestButton() const { return state_.showsLatestButton(); }
    [[nodiscard]] int scrollRequest() const { return scrollRequest_; }

    // One measurement of the transcript: how far its visible part is from the end, and whether
    // the user is moving it.
    Q_INVOKABLE void report(double distanceFromBottom, bool isUserScrolling);
    // The latest button.
    Q_INVOKABLE void followLatest();
    // The last entry's text changed.
    Q_INVOKABLE void contentChanged();
    Q_INVOKABLE void sendingChanged(bool isSending);
    Q_INVOKABLE void selectionChanged();

Q_SIGNALS:
    void stateChanged();
    void scrollRequestChanged();

private:
    void requestScroll();
    void requestScrollIfFollowing();

    ChatAutoScrollState state_;
    int scrollRequest_ = 0;
};

}  // namespace vantorel::chat
