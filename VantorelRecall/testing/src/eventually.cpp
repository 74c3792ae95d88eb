#include "vantorel/recall_testing/eventually.hpp"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

namespace vantorel::recall_testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeout.count()) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace vantorel::recall_testing
