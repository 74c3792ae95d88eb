// Keeps every thread of a client-call pool (the one the objects under test were handed) busy until released, so that a
// call started meanwhile waits in the pool's queue and its coroutine really suspends: on a loaded machine a call may
// otherwise finish before its caller has awaited it, and the caller then goes on at once. Threading: made and released
// on the test's thread.
#pragma once

#include <QtCore/QThreadPool>

#include <semaphore>

namespace vantorel::recall_testing {

class HeldClientCallPool {
public:
    explicit HeldClientCallPool(QThreadPool& pool);
    HeldClientCallPool(const HeldClientCallPool&) = delete;
    HeldClientCallPool& operator=(const HeldClientCallPool&) = delete;
    ~HeldClientCallPool();

    // Returns once every held thread is free again.
    void release();

private:
    const int threads_;
    bool released_all_ = false;
    std::counting_semaphore<> started_{0};
    std::counting_semaphore<> released_{0};
    std::counting_semaphore<> finished_{0};
};

}  // namespace vantorel::recall_testing
