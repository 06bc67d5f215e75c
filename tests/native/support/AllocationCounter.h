#pragma once

#include <cstddef>

// Counts heap allocations and frees made through the global operator new and delete (every form: plain, array,
// sized, aligned, nothrow) on the calling thread. Linking AllocationCounter.cpp replaces those operators in the
// whole program; other threads' allocations are never counted.
//
//     AllocationCounter::Scope scope;
//     voice.render (block, 512);
//     EXPECT_EQ (scope.allocations(), 0u);
namespace AllocationCounter
{
// Counts what the calling thread allocates and frees from its construction on.
// Read the counts on the thread that created the scope.
class Scope
{
public:
    Scope() noexcept;

    Scope (const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;

private:
    std::size_t allocationsAtStart;
    std::size_t freesAtStart;
};
} // namespace AllocationCounter
