#include "vantorel/shell/client_call.hpp"

namespace vantorel::shell {

ClientCallPool::ClientCallPool() {
    setMaxThreadCount(4);
    setObjectName(QStringLiteral("vantorel-client-calls"));
}

}  // namespace vantorel::shell
