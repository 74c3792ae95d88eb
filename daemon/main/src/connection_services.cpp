#include "vantorel/daemon/connection_services.hpp"

#include <malloc.h>

#include <thread>

#include "vantorel/common/clock.hpp"

namespace vantorel::daemon {

void MemoryTrim::request(const BlockingExecutor& pool) {
    if (pacing_->wanted.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    start_blocking(pool, [pacing = pacing_] {
        for (;;) {
            std::this_thread::sleep_until(pacing->last_trim.load() + kTrimInterval);
            // What was wanted up to here is trimmed now; anything wanted later, once more.
            unsigned seen = pacing->wanted.load(std::memory_order_acquire);
            pacing->last_trim.store(common::steady_now());
            ::malloc_trim(0);
            if (pacing->wanted.compare_exchange_strong(seen, 0, std::memory_order_acq_rel)) break;
        }
    });
}

}  // namespace vantorel::daemon
