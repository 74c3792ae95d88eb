#include "vantorel/daemon/test_hooks.hpp"

namespace vantorel::daemon {

const TestHooks& linked_test_hooks() {
    static const TestHooks defaults;
    return defaults;
}

}  // namespace vantorel::daemon
