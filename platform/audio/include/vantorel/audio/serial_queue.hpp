// A serial work queue on one thread of its own: tasks run one at a time in the order they were
// posted. It stands in for a serial dispatch queue, so that state confined to the queue needs no
// lock. `async` and `sync` are safe to call from any thread except the queue's own (where `sync`
// would wait on itself). Destruction runs the tasks already posted, then ends the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // guarded by `lock_`
    bool closing_ = false;                     // guarded by `lock_`
    std::thread thread_;                       // started last, after every member it reads
};

}  // namespace vantorel::audio
