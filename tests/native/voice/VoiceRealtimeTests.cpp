/*
 * Checks the allocation counter on its own, then uses it to show that a bass voice renders without
 * touching the heap. Each counting test opens an AllocationCounter::Scope, runs some code, and
 * reads allocations() and frees() before the scope closes. The expected counts show that a scope
 * counts only the thread that opened it, across plain, array, over-aligned, nothrow and library
 * allocations. The voice test plays a scripted note sequence at several sample rates and records
 * which envelope states it reached, so a zero count also proves that the paths most likely to
 * allocate were run.
 */
#include "AllocationCounter.h"
#include "Voicebw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Keeps the compiler from removing an allocation whose result is never used.
void* volatile sink = nullptr;

// An alignment of 64 exceeds the usual default new alignment, so new of this type goes through the
// align_val_t forms of operator new and delete, which the counter must catch as well.
struct alignas (64) CacheLine
{
    float values[16];
};
} // namespace

// --- the counter itself ---------------------------------------------------------------------------------------

struct AllocationForm
{
    std::string name;
    // Must make exactly one allocation and release it before returning, since the test expects one
    // of each.
    std::function<void()> allocateAndFree;
};

class AllocationCounterTest : public ::testing::TestWithParam<AllocationForm> {};

TEST_P (AllocationCounterTest, CountsOneAllocationAndOneFree)
{
    std::size_t allocations = 0;
    std::size_t frees = 0;
    {
        AllocationCounter::Scope scope;
        GetParam().allocateAndFree();
        // Read inside the block, while the scope still exists.
        allocations = scope.allocations();
        frees = scope.frees();
    }
    EXPECT_EQ (allocations, 1u);
    EXPECT_EQ (frees, 1u);
}

// The last argument names each instance after its form. Container and SharedPointer free when
// their local object dies at the end of the lambda, and make_shared is expected to make one
// allocation for the count and the int together.
INSTANTIATE_TEST_SUITE_P (Forms, AllocationCounterTest,
                          ::testing::Values (
                              AllocationForm { "Plain", [] { int* p = new int (7); sink = p; delete p; } },
                              AllocationForm { "Array", [] { int* p = new int[8]; sink = p; delete[] p; } },
                              AllocationForm { "Aligned", [] { auto* p = new CacheLine(); sink = p; delete p; } },
                              AllocationForm { "AlignedArray", [] { auto* p = new CacheLine[3]; sink = p; delete[] p; } },
                              AllocationForm { "Nothrow", [] { auto* p = new (std::nothrow) int (7); sink = p; delete p; } },
                              AllocationForm { "Container", [] { std::vector<int> v; v.push_back (1); sink = v.data(); } },
                              AllocationForm { "SharedPointer", [] { auto p = std::make_shared<int> (3); sink = p.get(); } }),
                          [] (const auto& info) { return info.param.name; });

TEST (AllocationCounterThreadTest, IgnoresOtherThreads)
{
    std::atomic<bool> go { false };
    // The thread is created before the scope opens, so its own setup is not counted. It spins on
    // go so that all 100 of its allocations fall while the scope is open.
    std::thread other ([&go]
    {
        while (! go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
        {
            int* p = new int (i);
            sink = p;
            delete p;
        }
    });

    std::size_t allocations = 0;
    std::size_t frees = 0;
    {
        AllocationCounter::Scope scope;
        go = true;
        // Joining inside the scope means every allocation of the other thread happened while it
        // was open, so zero counts show they were ignored rather than missed.
        other.join();
        allocations = scope.allocations();
        frees = scope.frees();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

// --- the voice ------------------------------------------------------------------------------------------------

enum VoiceState { attack, decay, slide, release, silent, stateCount };

// The parameter is the sample rate, from 8 kHz to 384 kHz.
class VoiceRealtimeTest : public ::testing::TestWithParam<double> {};

TEST_P (VoiceRealtimeTest, RendersThroughEveryStateWithoutTouchingTheHeap)
{
    const double rate = GetParam();
    // One flag per VoiceState, set once some render block ends in that state.
    std::array<bool, stateCount> visited {};
    std::array<float, 128> block {};
    std::size_t allocations = 0;
    std::size_t frees = 0;

    {
        // The voice, prepare, setDefaults and updateTone all run inside the scope, so setup must
        // stay off the heap too.
        AllocationCounter::Scope scope;
        BassVoice voice;
        voice.prepare (rate);
        voice.setDefaults();
        voice.decay = 0.1f;
        voice.tone = 2000.0f;
        voice.updateTone();

        // Renders the given time in blocks of at most 128 samples, noting the states the voice passes through.
        const auto renderFor = [&] (double seconds)
        {
            // The sample count is truncated. For example, 1 ms is 8 samples at 8 kHz but 384 at
            // 384 kHz, split into three blocks. States are checked only at block ends, so a state
            // is seen only if it still holds at a block boundary.
            for (int left = static_cast<int> (seconds * rate); left > 0; left -= static_cast<int> (block.size()))
            {
                voice.render (block.data(), std::min (left, static_cast<int> (block.size())));

                // A lambda held in auto, not in std::function, so capturing by reference costs no
                // allocation. A nonzero glideStep marks a slide in progress.
                visited[attack] = visited[attack] || (voice.active && voice.attacking);
                visited[decay] = visited[decay] || (voice.active && voice.gate && ! voice.attacking);
                visited[slide] = visited[slide] || voice.glideStep != 0.0f;
                visited[release] = visited[release] || (voice.active && ! voice.gate);
                visited[silent] = visited[silent] || ! voice.active;
            }
        };

        // After 1 ms the 2 ms attack is still running; the next 20 ms reach the decay with the
        // gate held.
        voice.noteOn (36, 1.0f, false);
        renderFor (0.001);
        renderFor (0.02);
        // A slide from a sounding note glides to 43 instead of striking, so glideStep is nonzero
        // during the next millisecond.
        voice.noteOn (43, 100.0f / 127.0f, true);
        renderFor (0.001);
        renderFor (0.03);
        // A strike without slide, so the later noteOff of the same note closes the gate and starts
        // the release.
        voice.noteOn (40, 0.6f, false);
        renderFor (0.01);
        voice.noteOff (40);
        renderFor (0.1); // the release falls silent within 60 ms
        // Releasing all notes on a voice that is already silent must stay off the heap too.
        voice.noteOff (-1);
        renderFor (0.02);

        allocations = scope.allocations();
        frees = scope.frees();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_TRUE (visited[attack]);
    EXPECT_TRUE (visited[decay]);
    EXPECT_TRUE (visited[slide]);
    EXPECT_TRUE (visited[release]);
    EXPECT_TRUE (visited[silent]);
}

INSTANTIATE_TEST_SUITE_P (Rates, VoiceRealtimeTest,
                          ::testing::Values (8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0));
