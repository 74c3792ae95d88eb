#include "vantorel/shell/background_pool.hpp"

#include <QtCore/QThread>

#include <algorithm>

namespace vantorel::shell {

QThreadPool& backgroundPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        created->setObjectName(QStringLiteral("vantorel-background"));
        return created;
    }();
    return *pool;
}

}  // namespace vantorel::shell
