// A call run once the event being handled is over, however often it is asked for meanwhile: the
// many focus changes of one event (a closing layer removes its items before it is deleted) are
// settled by one run. The owner keeps it as a member and names itself as the context, so a call
// still queued when the owner goes is dropped with it. Threading: the owner's thread only.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <utility>

namespace vantorel::chrome {

class QueuedOnce {
public:
    QueuedOnce(QObject& context, std::function<void()> run) : context_(context), run_(std::move(run)) {}
    QueuedOnce(const QueuedOnce&) = delete;
    QueuedOnce& operator=(const QueuedOnce&) = delete;

    void request() {
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                queued_ = false;
                run_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject& context_;
    std::function<void()> run_;
    bool queued_ = false;
};

}  // namespace vantorel::chrome
