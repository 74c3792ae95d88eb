#include "vantorel/recall_testing/eventually.hpp"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

namespace vantorel::recall_testing {
namespace {

constexpr int kLookIntervalMs = 20;

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeout.count()) return false;
        QTest::qWait(kLookIntervalMs);
    }
    return true;
}

bool holdsThroughout(const std::function<bool()>& condition, std::chrono::milliseconds window) {
    QElapsedTimer watched;
    watched.start();
    while (condition()) {
        if (watched.elapsed() >= window.count()) return true;
        QTest::qWait(kLookIntervalMs);
    }
    return false;
}

namespace {

// The same frame `kSameFramesAtRest` times running, a look apart; or, when `moving` is given, as
// soon as it holds.
bool comesToRest(QQuickWindow& window, std::chrono::milliseconds timeout, const std::function<bool()>& moving) {
    constexpr int kSameFramesAtRest = 3;
    QElapsedTimer waited;
    waited.start();
    QImage last = window.grabWindow();
    for (int same = 1; same < kSameFramesAtRest;) {
        if (waited.elapsed() > timeout.count()) return false;
        QTest::qWait(kLookIntervalMs);
        if (moving && moving()) return true;
        QImage next = window.grabWindow();
        same = next == last ? same + 1 : 1;
        last = std::move(next);
    }
    return true;
}

}  // namespace

bool settles(QQuickWindow& window, std::chrono::milliseconds timeout) {
    return comesToRest(window, timeout, {});
}

bool laidOut(QQuickWindow& window, std::chrono::milliseconds timeout) {
    int framesSince = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&framesSince] { ++framesSince; });
    const bool done = comesToRest(window, timeout, [&framesSince] { return framesSince >= 2; });
    QObject::disconnect(counting);
    return done;
}

}  // namespace vantorel::recall_testing
