#include "vantorel/chat/chat_scroll_follower.hpp"

namespace vantorel::chat {

ChatScrollFollower::ChatScrollFollower(QObject* parent) : QObject(parent) {}

void ChatScrollFollower::report(double distanceFromBottom, bool isUserScrolling) {
    // NaN counts as at the end, like a negative (overscrolled) distance.
    const bool scroll = state_.measure(distanceFromBottom > 0 ? distanceFromBottom : 0.0, isUserScrolling);
    Q_EMIT stateChanged();
    if (scroll) requestScroll();
}

void ChatScrollFollower::followLatest() {
    state_.isFollowingLatest = true;
    Q_EMIT stateChanged();
    requestScroll();
}

void ChatScrollFollower::contentChanged() {
    requestScrollIfFollowing();
}

void ChatScrollFollower::sendingChanged(bool isSending) {
    if (isSending) {
        state_.isFollowingLatest = true;
        Q_EMIT stateChanged();
    }
    requestScrollIfFollowing();
}

void ChatScrollFollower::selectionChanged() {
    state_ = ChatAutoScrollState{};
    Q_EMIT stateChanged();
    requestScroll();
}

void ChatScrollFollower::requestScroll() {
    ++scrollRequest_;
    Q_EMIT scrollRequestChanged();
}

void ChatScrollFollower::requestScrollIfFollowing() {
    if (state_.isFollowingLatest) requestScroll();
}

}  // namespace vantorel::chat
