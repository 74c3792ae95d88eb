#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/dispatch.hpp"

int main() {
    return vantorel::daemon::run_daemon(&vantorel::daemon::dispatch);
}
