// A clock the test moves: every wait asked of it stays pending until advance(), which ends all
// pending waits at once, or until the wait's owner is destroyed, as a real pause ends; each
// wait's length is recorded. A wait still pending when the clock goes is ended by its owner.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

#include "vantorel/shell/owned_sleep.hpp"

namespace vantorel::recall_testing {

class ManualClock final : public QObject {
    Q_OBJECT
public:
    std::vector<std::chrono::milliseconds> requested;
    int pending = 0;

    shell::Sleeper sleeper() {
        return [this](QObject& owner, std::chrono::milliseconds length) -> QCoro::Task<> {
            requested.push_back(length);
            ++pending;
            co_await PendingWait{this, &owner};
        };
    }
    void advance() {
        pending = 0;
        Q_EMIT advanced();
        settle();
    }
    // Lets queued resumptions run.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

Q_SIGNALS:
    void advanced();

private:
    // Resumed once, by whichever comes first: the clock's advance or the owner's end.
    struct PendingWait {
        ManualClock* clock;
        QObject* owner;

        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const {
            auto ends = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
            auto end = [ends, waiting] {
                const auto resumed = waiting;
                QObject::disconnect(ends->first);
                QObject::disconnect(ends->second);
                resumed.resume();
            };
            ends->first = QObject::connect(clock, &ManualClock::advanced, owner, end);
            ends->second = QObject::connect(owner, &QObject::destroyed, end);
        }
        void await_resume() const noexcept {}
    };
};

}  // namespace vantorel::recall_testing
