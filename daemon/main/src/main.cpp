#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/dispatch.hpp"

int main() {
    return vantoreld::run_daemon(&vantoreld::dispatch);
}
