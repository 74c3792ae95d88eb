// Clang's thread-safety attributes, as macros that are empty under other compilers. A field marked
// GUARDED_BY(m) is read and written only while `m` is held; a function marked REQUIRES(m) is called
// only with `m` held, and so is a lambda marked so (a condition variable's predicate). The GCC
// builds ignore them; scripts/lock-check compiles the sources that use them with clang's
// -Wthread-safety, which fails on an access made without its lock (constructors and destructors
// are not checked). The analysis sees a lock taken only through an annotated type: lock with
// vantorel/common/mutex.hpp (whose locks also take a RankedMutex), as std::lock_guard and
// std::unique_lock carry no attributes in libstdc++ (scripts/lock-check refuses them, and Qt's
// locks, outside tests). It cannot follow a lock held by a handle a function returns (a
// std::unique_lock<common::Mutex> kept in the handle) or by a coroutine (an AsyncMutex): such a
// field says its lock in a comment.
#pragma once

#if defined(__clang__)
#define VANTOREL_THREAD_ATTRIBUTE(attribute) __attribute__((attribute))
#else
#define VANTOREL_THREAD_ATTRIBUTE(attribute)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) VANTOREL_THREAD_ATTRIBUTE(capability(name))
// A type whose objects hold a lock from their construction to their destruction.
#define SCOPED_CAPABILITY VANTOREL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) VANTOREL_THREAD_ATTRIBUTE(guarded_by(lock))
#define REQUIRES(...) VANTOREL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes the lock (or, on a scoped lock's member, the lock it holds) ...
#define ACQUIRE(...) VANTOREL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// ... one that takes it only when it returns its first argument (TRY_ACQUIRE(true)) ...
#define TRY_ACQUIRE(...) VANTOREL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// ... and one that lets it go.
#define RELEASE(...) VANTOREL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function the analysis leaves out: one half of a lock and unlock pair that a C library calls
// as two callbacks, which no scope of ours can hold.
#define NO_THREAD_SAFETY_ANALYSIS VANTOREL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
