#include "vantorel/shell/client_call.hpp"

namespace vantorel::shell {

ClientCallPool::ClientCallPool() {
    setMaxThreadCount(4);
    setObjectName(QStringLiteral("vantorel-client-calls"));
}

QThreadPool& clientCallPool() {
    static auto* const pool = new ClientCallPool;
    return *pool;
}

}  // namespace vantorel::shell
