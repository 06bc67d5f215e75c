/*
 * Replaces every global operator new and delete so that each allocation and each non-null free
 * bumps a thread-local counter. Memory comes from malloc or an aligned allocator and goes back
 * through the matching free. Aligned new and aligned delete must stay paired, because Windows
 * memory from _aligned_malloc must reach _aligned_free. The nothrow forms reuse the throwing path
 * and turn any exception into nullptr. Scope snapshots both counters at construction and reports
 * the difference, so it sees only its own thread's traffic.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace
{
// Plain thread-local counters: constant-initialised, so reading them needs no guard and never allocates.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

void* allocate (std::size_t size)
{
    // The count rises once per call, before any retry, so an allocation that ends in bad_alloc is
    // still counted.
    ++allocationCount;

    for (;;)
    {
        // A zero-byte request asks malloc for one byte, so new still returns a distinct non-null
        // pointer.
        if (void* memory = std::malloc (size == 0 ? 1 : size))
            return memory;

        // The new handler may release memory, after which the loop retries, or it may throw.
        // Without a handler the request fails with bad_alloc, as the standard operator new does.
        if (std::new_handler handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocationCount;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a whole multiple of the alignment, so the size is rounded
    // up. For example, size 10 with alignment 64 gives (10 + 63) / 64 * 64 = 64, and size 0
    // becomes one alignment unit.
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);

    for (;;)
    {
#ifdef _WIN32
        if (void* memory = _aligned_malloc (rounded, align))
            return memory;
#else
        if (void* memory = std::aligned_alloc (align, rounded))
            return memory;
#endif

        if (std::new_handler handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void release (void* memory) noexcept
{
    // Deleting nullptr is a no-op, so it is not counted, and frees() reports only real releases.
    if (memory == nullptr)
        return;

    ++freeCount;
    // The sized forms route here and drop the size, because free does not need it.
    std::free (memory);
}

void releaseAligned (void* memory) noexcept
{
    if (memory == nullptr)
        return;

    ++freeCount;
#ifdef _WIN32
    _aligned_free (memory);
#else
    // Memory from aligned_alloc is released with plain free, so only Windows needs a separate
    // call.
    std::free (memory);
#endif
}
} // namespace

namespace AllocationCounter
{
// Snapshots the current thread's counters; later reads subtract these values.
Scope::Scope() noexcept
    : allocationsAtStart (allocationCount), freesAtStart (freeCount)
{
}

// The subtraction is unsigned, so the difference stays correct even if a counter wraps around.
std::size_t Scope::allocations() const noexcept { return allocationCount - allocationsAtStart; }
std::size_t Scope::frees() const noexcept { return freeCount - freesAtStart; }
} // namespace AllocationCounter

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { release (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { release (memory); }

void operator delete (void* memory, std::align_val_t) noexcept { releaseAligned (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { releaseAligned (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { releaseAligned (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { releaseAligned (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (memory); }
