// A serial work queue on one thread of its own: tasks run one at a time in the order they were
// posted. It stands in for a serial dispatch queue, so that state confined to the queue needs no
// lock. `async` and `sync` are safe to call from any thread except the queue's own (where `sync`
// would wait on itself). Destruction runs the tasks already posted, then ends the thread.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "vantorel/common/mutex.hpp"

namespace vantorel::audio {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue();

    const std::string& label() const { return label_; }

    void async(std::function<void()> task);
    // Runs `task` on the queue after every task posted before it and waits until it has run.
    void sync(const std::function<void()>& task);

private:
    void run();

    const std::string label_;
    common::Mutex lock_;
    common::ConditionVariable wake_;
    std::deque<std::function<void()>> tasks_ GUARDED_BY(lock_);
    bool closing_ GUARDED_BY(lock_) = false;
    std::thread thread_;  // started last, after every member it reads
};

}  // namespace vantorel::audio
