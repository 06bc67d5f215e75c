#pragma once

#include <cstddef>

// Counts the mutex locks the calling thread takes, lock and try-lock alike, by replacing pthread_mutex_lock,
// pthread_mutex_trylock and the read-write locks' lock functions in the whole test program. JUCE's
// CriticalSection, std::mutex and every condition variable's mutex go through them; spin locks built on atomics
// (juce::SpinLock) do not. Under the thread sanitizer, which intercepts the same functions, nothing is counted.
//
//     LockCounter::Scope scope;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (scope.locks(), 0u);
namespace LockCounter
{
class Scope
{
public:
    Scope() noexcept;

    Scope (const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::size_t locks() const noexcept;

private:
    std::size_t locksAtStart;
};
} // namespace LockCounter
