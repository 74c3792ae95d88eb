#include "vantorel/shell/background_pool.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>

namespace vantorel::shell {

QThreadPool& backgroundPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        created->setObjectName(QStringLiteral("vantorel-background"));
        // As for Qt's global pool, the application's end waits for the work in hand, which would
        // otherwise run on into the libraries' teardown at exit.
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return created;
    }();
    return *pool;
}

}  // namespace vantorel::shell
