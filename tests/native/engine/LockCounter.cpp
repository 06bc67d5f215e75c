#include "LockCounter.h"

#include <pthread.h>

// The thread sanitizer intercepts these functions itself and must keep seeing every lock: under it nothing is
// replaced and no lock is counted.
#if defined(__SANITIZE_THREAD__)
#define BOOMWRIGHT_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BOOMWRIGHT_COUNT_LOCKS 0
#endif
#endif

#ifndef BOOMWRIGHT_COUNT_LOCKS
#define BOOMWRIGHT_COUNT_LOCKS 1
#endif

namespace
{
// Constant-initialised: reading it needs no guard, so it works from the first lock the program takes.
thread_local std::size_t lockCount = 0;
} // namespace

#if BOOMWRIGHT_COUNT_LOCKS
// glibc's own entry points behind the public names (kept under these names for old binaries).
extern "C" int __pthread_mutex_lock (pthread_mutex_t*);
extern "C" int __pthread_mutex_trylock (pthread_mutex_t*);
extern "C" int __pthread_rwlock_rdlock (pthread_rwlock_t*);
extern "C" int __pthread_rwlock_wrlock (pthread_rwlock_t*);
__asm__ (".symver __pthread_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver __pthread_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver __pthread_rwlock_rdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver __pthread_rwlock_wrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    ++lockCount;
    return __pthread_mutex_lock (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    ++lockCount;
    return __pthread_mutex_trylock (mutex);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    ++lockCount;
    return __pthread_rwlock_rdlock (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    ++lockCount;
    return __pthread_rwlock_wrlock (lock);
}
#endif

namespace LockCounter
{
Scope::Scope() noexcept : locksAtStart (lockCount) {}

std::size_t Scope::locks() const noexcept { return lockCount - locksAtStart; }
} // namespace LockCounter
