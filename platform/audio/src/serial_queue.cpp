#include "vantorel/audio/serial_queue.hpp"

#include <pthread.h>

#include <future>

namespace vantorel::audio {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {
    // Thread names are limited to 15 bytes; the end of a reverse-domain label says the most.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        common::LockGuard guard(lock_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        common::LockGuard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    while (true) {
        std::function<void()> task;
        {
            common::UniqueLock guard(lock_);
            wake_.wait(guard, [this]() REQUIRES(lock_) { return closing_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace vantorel::audio
