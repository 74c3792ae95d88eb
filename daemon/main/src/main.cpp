#include <cstdio>
#include <cstdlib>

#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/dispatch.hpp"

int main() {
    const int status = vantoreld::run_daemon(&vantoreld::dispatch);
    // Everything the daemon owns is closed by now (the vault included). Threads of the keyring
    // client library may still be running, and tearing static objects down under them crashes
    // the process at exit, so the process ends here without that teardown.
    std::fflush(nullptr);
    std::_Exit(status);
}
