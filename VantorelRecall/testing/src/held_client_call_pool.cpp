#include "vantorel/recall_testing/held_client_call_pool.hpp"

#include <utility>

namespace vantorel::recall_testing {

HeldClientCallPool::HeldClientCallPool(QThreadPool& pool) : threads_(pool.maxThreadCount()) {
    for (int i = 0; i < threads_; ++i) {
        pool.start([this] {
            started_.release();
            released_.acquire();
            finished_.release();
        });
    }
    for (int i = 0; i < threads_; ++i) started_.acquire();
}

HeldClientCallPool::~HeldClientCallPool() {
    release();
}

void HeldClientCallPool::release() {
    if (std::exchange(released_all_, true)) return;
    released_.release(threads_);
    for (int i = 0; i < threads_; ++i) finished_.acquire();
}

}  // namespace vantorel::recall_testing
