// A plain mutex, the scoped locks that take it or a RankedMutex, and the condition variable that
// waits with it, each carrying the thread-safety attributes of thread_annotations.hpp so that the
// clang analysis sees which lock guards which field. They behave as std::mutex, std::lock_guard,
// std::unique_lock and std::condition_variable do, which they wrap: nothing is added at run time.
#pragma once

#include "vantorel/common/thread_annotations.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vantorel::common {

class ConditionVariable;

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    // Takes the mutex when nobody holds it; true then.
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class ConditionVariable;
    std::mutex mutex_;
};

// Holds `mutex` (a Mutex or a RankedMutex) for its whole life.
template <class Lockable>
class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(Lockable& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~LockGuard() RELEASE() { mutex_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lockable& mutex_;
};

// Holds `mutex` from its construction, except while a condition variable waits with it or
// between unlock() and lock(); lets it go on destruction if it still holds it.
template <class Lockable>
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Lockable& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~UniqueLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void unlock() RELEASE() {
        held_ = false;
        mutex_.unlock();
    }
    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    friend class ConditionVariable;
    Lockable& mutex_;
    bool held_ = true;
};

// std::condition_variable over a UniqueLock<Mutex>. The predicates run with the lock held: mark
// them REQUIRES(the mutex) so that they may read what it guards.
class ConditionVariable {
public:
    void notify_one() noexcept { condition_.notify_one(); }
    void notify_all() noexcept { condition_.notify_all(); }

    template <class Predicate>
    void wait(UniqueLock<Mutex>& lock, Predicate ready) {
        Adopted adopted(lock);
        condition_.wait(adopted.native, std::move(ready));
    }

    template <class Rep, class Period, class Predicate>
    bool wait_for(UniqueLock<Mutex>& lock, std::chrono::duration<Rep, Period> span, Predicate ready) {
        Adopted adopted(lock);
        return condition_.wait_for(adopted.native, span, std::move(ready));
    }

    template <class Clock, class Duration, class Predicate>
    bool wait_until(UniqueLock<Mutex>& lock, std::chrono::time_point<Clock, Duration> deadline, Predicate ready) {
        Adopted adopted(lock);
        return condition_.wait_until(adopted.native, deadline, std::move(ready));
    }

private:
    // The held std::mutex under `lock`, lent to the standard condition variable for one wait and
    // handed back held (also when the predicate throws), so that `lock` still owns it.
    struct Adopted {
        explicit Adopted(UniqueLock<Mutex>& lock) : native(lock.mutex_.mutex_, std::adopt_lock) {}
        ~Adopted() { native.release(); }
        Adopted(const Adopted&) = delete;
        Adopted& operator=(const Adopted&) = delete;
        std::unique_lock<std::mutex> native;
    };

    std::condition_variable condition_;
};

}  // namespace vantorel::common
