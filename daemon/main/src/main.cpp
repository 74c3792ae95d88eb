#include <malloc.h>

#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/server/dispatch.hpp"

int main() {
    // Large blocks (a long request line, a still, a reply) get pages of their own that go back
    // to the system when freed. Left to itself the allocator raises this threshold after the
    // first large free, and a burst of long lines then stays resident in the heap.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return vantorel::daemon::run_daemon(&vantorel::daemon::dispatch);
}
