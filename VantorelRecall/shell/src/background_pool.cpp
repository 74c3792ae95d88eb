#include "vantorel/shell/background_pool.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>

namespace vantorel::shell {

BackgroundPool::BackgroundPool() : BackgroundPool(nullptr) {}

BackgroundPool::BackgroundPool(QObject* parent) : QThreadPool(parent) {
    setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    setObjectName(QStringLiteral("vantorel-background"));
}

BackgroundPool& BackgroundPool::endingWithTheApplication() {
    return *new BackgroundPool(QCoreApplication::instance());
}

}  // namespace vantorel::shell
