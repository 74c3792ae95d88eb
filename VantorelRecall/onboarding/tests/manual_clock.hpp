// A clock the test moves: every wait asked of it stays pending until advance(), which ends all
// pending waits at once; each wait's length is recorded.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <chrono>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "vantorel/onboarding/polling_loop.hpp"

namespace vantorel::onboarding::testing {

class ManualClock final : public QObject {
    Q_OBJECT
public:
    std::vector<std::chrono::milliseconds> requested;
    int pending = 0;

    Sleeper sleeper() {
        return [this](QObject&, std::chrono::milliseconds length) -> QCoro::Task<> {
            requested.push_back(length);
            ++pending;
            co_await qCoro(this, &ManualClock::advanced);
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
};

}  // namespace vantorel::onboarding::testing
