#include <malloc.h>

#include <cstdio>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/daemon/daemon.hpp"
#include "vantorel/daemon/dispatch.hpp"
#include "vantorel/daemon/test_hooks.hpp"

namespace {

// What the wiped blocks of large buffers kept for reuse may hold, each at most a quarter of it:
// the reads of packed groups (the sealed file, its plaintext and the cut stream) of screens up to
// about twice 1080p, a few at once.
constexpr std::size_t kKeptLargeBlockBytes = 16 * 1024 * 1024;

}  // namespace

int main() {
    const auto environment = vantorel::common::Environment::of_this_process();
    // The vault's keys and whatever is decrypted pass through this process and the helpers and
    // workers it starts.
    if (!vantorel::common::keep_out_of_core_files()) std::perror("vantoreld: core files stay possible");
    // Large blocks (a long request line, a still, a reply) get pages of their own that go back
    // to the system when freed. Left to itself the allocator raises this threshold after the
    // first large free, and a burst of long lines then stays resident in the heap.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Except a bounded few of a few megabytes: serving stills and groups one after another would
    // otherwise map, fault in, clear and unmap the same megabytes for every reply.
    vantorel::common::SecureBuffer::keep_large_blocks(kKeptLargeBlockBytes);
    return vantorel::daemon::run_daemon(&vantorel::daemon::dispatch, vantorel::daemon::linked_test_hooks(),
                                        environment);
}
