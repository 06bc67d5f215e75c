/*
 * Tests BassVoice's look-ahead limiter through its fields: the look-ahead length and coefficients
 * per sample rate, exact delayed pass-through of input up to 0.85, the level of a lone peak, gain
 * recovery over 80 ms, and the ring queue of wanted gains whose head gives the window minimum.
 * Helpers build a freshly prepared voice, count ring entries and compute the gain that the 0.85
 * ceiling asks for. Parameterised suites run each check over several rates and signals.
 */
#include "Voicebw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// This is the factor by which the gap to unity gain shrinks over one 80 ms release time constant.
constexpr double e = 2.71828182845904523536;

BassVoice limiterAt (double rate)
{
    BassVoice voice;
    voice.prepare (rate);
    return voice;
}

int queueEntries (const BassVoice& voice)
{
    // Adding queueSize before the modulo keeps the count non-negative once the tail has wrapped
    // past the head. For example, head 6 and tail 1 in an 8-slot ring give 3.
    return (voice.queueTail - voice.queueHead + BassVoice::queueSize) % BassVoice::queueSize;
}

float wantedGain (float x)
{
    // This is the test's own model of the gain that brings |x| down to 0.85. For example, 1.7
    // gives 0.5, and any |x| up to 0.85 gives 1.
    return std::fabs (x) > 0.85f ? 0.85f / std::fabs (x) : 1.0f;
}

// Feeds silence, then x, then silence; answers every output.
std::vector<float> singlePeak (BassVoice& voice, float x, int silenceAfter)
{
    std::vector<float> out;
    // Output 0 belongs to the peak's own call, so the peak reappears at index lookAhead.
    out.push_back (voice.limit (x));
    for (int i = 0; i < silenceAfter; ++i)
        out.push_back (voice.limit (0.0f));
    return out;
}
} // namespace

struct CoefficientCase
{
    double rate;
    int lookAhead;
    double attack;
    double release;
};

class LimiterCoefficientTest : public ::testing::TestWithParam<CoefficientCase> {};

TEST_P (LimiterCoefficientTest, AttackCompletesWithinTheLookAheadAndReleaseTakes80Milliseconds)
{
    const BassVoice voice = limiterAt (GetParam().rate);
    EXPECT_EQ (voice.lookAhead, GetParam().lookAhead);
    // The tolerance is relative, one part in ten thousand. At 48 kHz that is about 4.7e-6.
    EXPECT_NEAR (voice.limiterAttackCoeff, GetParam().attack, GetParam().attack * 1e-4);
    EXPECT_NEAR (voice.limiterReleaseCoeff, GetParam().release, 1e-7); // 1 - exp (tiny) keeps few float digits
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterCoefficientTest,
                          ::testing::Values (CoefficientCase { 48000.0, 96, 0.046787, 0.00026035 },
                                             CoefficientCase { 44100.0, 88, 0.050930, 0.00028342 },
                                             CoefficientCase { 8000.0, 16, 0.24986, 0.0015613 },
                                             CoefficientCase { 192000.0, 256, 0.017809, 0.000065102 }));

struct QuietCase
{
    double rate;
    float input;
};

class LimiterQuietTest : public ::testing::TestWithParam<QuietCase> {};

TEST_P (LimiterQuietTest, DelaysInputUpToTheCeilingUnchanged)
{
    BassVoice voice = limiterAt (GetParam().rate);
    const int lookAhead = voice.lookAhead;

    // Three look-aheads plus 10 samples check the steady state well past the point where the delay
    // line has filled.
    for (int i = 0; i < 3 * lookAhead + 10; ++i)
    {
        const float y = voice.limit (GetParam().input);
        // The delay line starts silent, so the first lookAhead outputs are exactly zero. After
        // that the input comes out bit for bit, including the ±0.85 boundary.
        ASSERT_EQ (y, i < lookAhead ? 0.0f : GetParam().input) << "sample " << i;
    }
    EXPECT_EQ (voice.limiterGain, 1.0f);
    // A constant wanted gain of 1 collapses to a single queue entry.
    EXPECT_EQ (queueEntries (voice), 1);
}

INSTANTIATE_TEST_SUITE_P (Inputs, LimiterQuietTest,
                          ::testing::Values (QuietCase { 48000.0, 0.5f }, QuietCase { 48000.0, 0.85f },
                                             QuietCase { 48000.0, -0.85f }, QuietCase { 8000.0, 0.5f },
                                             QuietCase { 192000.0, -0.3f }));

struct PeakCase
{
    std::string name;
    float input;
    float expectedPeak;
    float tolerance;
};

class LimiterPeakTest : public ::testing::TestWithParam<PeakCase> {};

TEST_P (LimiterPeakTest, SinglePeakInSilenceComesOutNearTheCeiling)
{
    BassVoice voice = limiterAt (48000.0);
    const std::vector<float> out = singlePeak (voice, GetParam().input, 500);

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        // At 48 kHz the look-ahead is 96, so the peak emerges at index 96. Every other output
        // stems from silent input and must be exactly zero whatever the gain.
        if (i == 96)
            EXPECT_NEAR (out[i], GetParam().expectedPeak, GetParam().tolerance);
        else
            ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    }
}

// For 1.7 the expected 0.858 implies a gain near 0.505 rather than the wanted 0.5, which matches
// the lowest gain in the recovery test. A tolerance of 0 pins the huge inputs to one exact float.
INSTANTIATE_TEST_SUITE_P (Peaks, LimiterPeakTest,
                          ::testing::Values (PeakCase { "JustAbove", 0.9f, 0.8505f, 0.0005f },
                                             PeakCase { "Twice", 1.7f, 0.858f, 0.0005f },
                                             PeakCase { "TwiceNegative", -1.7f, -0.858f, 0.0005f },
                                             PeakCase { "Huge", 10.0f, 0.8913f, 0.0f },
                                             PeakCase { "HugeNegative", -10.0f, -0.8913f, 0.0f }),
                          [] (const auto& info) { return info.param.name; });

TEST (LimiterTest, GainRecoversWithThe80MillisecondTimeConstantAfterThePeakLeaves)
{
    BassVoice voice = limiterAt (48000.0);
    // The peak plus 96 silent samples is 97 calls, so the gain is read just as the peak reaches
    // the output.
    singlePeak (voice, 1.7f, 96);
    const float lowest = voice.limiterGain;
    EXPECT_NEAR (lowest, 0.5048, 1e-3);

    // This adds 3840 silent samples, which is 80 ms at 48 kHz. With a lowest gain of 0.5048 the
    // expected gain is 1 - 0.4952 / e ≈ 0.818.
    singlePeak (voice, 0.0f, 3840 - 1);
    EXPECT_NEAR (voice.limiterGain, 1.0 - (1.0 - lowest) / e, 1e-3);
}

// --- the minimum queue ----------------------------------------------------------------------------------------

struct QueueCountCase
{
    std::string name;
    double rate;
    std::function<float (int)> input;             // sample n
    std::function<int (int, int)> expectedEntries; // after sample n, with look-ahead W
};

class LimiterQueueCountTest : public ::testing::TestWithParam<QueueCountCase> {};

// The queue works as a sliding-window minimum. Equal or falling wanted gains evict older entries,
// and only strictly rising ones accumulate.
TEST_P (LimiterQueueCountTest, KeepsOneEntryPerStrictlyRisingWantedGain)
{
    BassVoice voice = limiterAt (GetParam().rate);

    // Three look-aheads let the W + 1 window fill and then stay full for two more look-aheads.
    for (int n = 0; n < 3 * voice.lookAhead; ++n)
    {
        voice.limit (GetParam().input (n));
        ASSERT_EQ (queueEntries (voice), GetParam().expectedEntries (n, voice.lookAhead)) << "sample " << n;
    }
}

const auto loud = [] (int) { return 2.0f; };                                         // equal wanted gains
const auto quiet = [] (int) { return 0.3f; };                                        // gain 1 throughout
const auto growing = [] (int n) { return 0.9f + 0.01f * static_cast<float> (n); };   // falling wanted gains
// At 192 kHz the 768 samples keep the input above 4.2, so every wanted gain stays below 1 and
// keeps rising.
const auto shrinking = [] (int n) { return 5.0f - 0.001f * static_cast<float> (n); }; // rising wanted gains

const auto oneEntry = [] (int, int) { return 1; };
// The count grows by one per sample until the window of W + 1 is full. With W = 96, sample 10
// gives 11 and sample 200 gives 97.
const auto windowFull = [] (int n, int lookAhead) { return std::min (n + 1, lookAhead + 1); };

INSTANTIATE_TEST_SUITE_P (Runs, LimiterQueueCountTest,
                          ::testing::Values (QueueCountCase { "EqualGains48k", 48000.0, loud, oneEntry },
                                             QueueCountCase { "QuietInput48k", 48000.0, quiet, oneEntry },
                                             QueueCountCase { "FallingGains48k", 48000.0, growing, oneEntry },
                                             QueueCountCase { "RisingGains48k", 48000.0, shrinking, windowFull },
                                             QueueCountCase { "EqualGains192k", 192000.0, loud, oneEntry },
                                             QueueCountCase { "RisingGains192k", 192000.0, shrinking, windowFull }),
                          [] (const auto& info) { return info.param.name; });

struct WindowCase
{
    std::string name;
    double rate;
    std::function<float (int)> input;
};

class LimiterWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P (LimiterWindowTest, OldestEntryIsTheSmallestWantedGainOfTheWindow)
{
    BassVoice voice = limiterAt (GetParam().rate);
    // This uses the same W + 1 window that windowFull caps the entry count at.
    const int window = voice.lookAhead + 1;
    std::deque<float> recentGains;

    for (int n = 0; n < 5000; ++n)
    {
        const float x = GetParam().input (n);
        voice.limit (x);

        recentGains.push_back (wantedGain (x));
        if (static_cast<int> (recentGains.size()) > window)
            recentGains.pop_front();

        // The comparison is exact: the head must hold the very minimum of the last W + 1 wanted
        // gains as computed here.
        ASSERT_EQ (voice.queueGains[voice.queueHead], *std::min_element (recentGains.begin(), recentGains.end()))
            << "sample " << n;
        ASSERT_LE (queueEntries (voice), window);
    }
}

float noisyPeaks (int n)
{
    // A fixed pseudo-random mix of quiet samples and peaks up to 8.
    std::uint32_t state = static_cast<std::uint32_t> (n) * 2654435761u + 12345u;
    state ^= state >> 13;
    state *= 0x5bd1e995u;
    state ^= state >> 15;
    // The low 16 bits give unit in [0, 1], and bit 16 picks a peak of up to 8 or a quiet sample in
    // [-0.45, 0.45].
    const float unit = static_cast<float> (state & 0xFFFFu) / 65535.0f;
    return (state & 0x10000u) ? 8.0f * unit : 0.9f * unit - 0.45f;
}

// The lowest value is 6 - 0.007 * 699 = 1.107, still above 0.85. So the wanted gain rises
// throughout each ramp, and the jump back to 6 collapses the queue again.
float fallingRamps (int n)
{
    // Falls on every sample above the ceiling for 700 samples, then jumps back up.
    return 6.0f - 0.007f * static_cast<float> (n % 700);
}

INSTANTIATE_TEST_SUITE_P (Signals, LimiterWindowTest,
                          ::testing::Values (WindowCase { "Noise8k", 8000.0, noisyPeaks },
                                             WindowCase { "Noise48k", 48000.0, noisyPeaks },
                                             WindowCase { "Noise192k", 192000.0, noisyPeaks },
                                             WindowCase { "Ramps48k", 48000.0, fallingRamps },
                                             WindowCase { "Ramps192k", 192000.0, fallingRamps }),
                          [] (const auto& info) { return info.param.name; });

TEST (LimiterTest, AtTheLargestLookAheadRisingGainsUseAllQueueSlots)
{
    BassVoice voice = limiterAt (192000.0);
    ASSERT_EQ (voice.lookAhead, 256);

    // The input stays above 4.4 for all 600 samples, so every wanted gain rises and each one keeps
    // its own entry.
    for (int n = 0; n < 600; ++n)
        voice.limit (5.0f - 0.001f * static_cast<float> (n));

    // 257 entries stay after each call; the slot of the one that just expired was needed for a moment too,
    // so the ring holds the stamps of the last 258 samples, each once.
    const std::set<std::int64_t> stamps (std::begin (voice.queueStamps), std::end (voice.queueStamps));
    ASSERT_EQ (stamps.size(), 258u);
    // After 600 samples, sampleCount is 600 and the stamps run from 342 to 599.
    EXPECT_EQ (*stamps.begin(), voice.sampleCount - 258);
    EXPECT_EQ (*stamps.rbegin(), voice.sampleCount - 1);
    EXPECT_EQ (queueEntries (voice), 257);
}
