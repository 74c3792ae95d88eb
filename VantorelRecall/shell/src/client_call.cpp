#include "vantorel/shell/client_call.hpp"

namespace vantorel::shell {

QThreadPool& clientCallPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setObjectName(QStringLiteral("vantorel-client-calls"));
        return created;
    }();
    return *pool;
}

}  // namespace vantorel::shell
