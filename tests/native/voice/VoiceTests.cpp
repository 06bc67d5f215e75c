/*
 * Pins down the numeric behaviour of BassVoice: rate clamping and look-ahead sizing in prepare,
 * the tone coefficient, input cleaning in noteOn, strike, slide and release envelopes, pitch,
 * drive and sub levels, and render results that do not depend on block size. Helpers build a voice
 * prepared at a rate with default sound values, render blocks or single samples, and measure what
 * comes out. Most tests read the voice's public fields right after a call. Expected values come
 * from sample counts; for example, a 2 ms attack at 48 kHz is 96 samples and a 30 ms release is
 * 1440.
 */
#include "Voicebw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr double pi = 3.14159265358979323846;
constexpr double e = 2.71828182845904523536;

// Every test voice starts here: prepare, then setDefaults, which also sets toneCoeff for the
// prepared rate.
BassVoice preparedVoice (double rate)
{
    BassVoice voice;
    voice.prepare (rate);
    voice.setDefaults();
    return voice;
}

std::vector<float> renderSamples (BassVoice& voice, int count)
{
    std::vector<float> out (static_cast<std::size_t> (count));
    voice.render (out.data(), count);
    return out;
}

// Renders one sample at a time until done (voice) holds; answers the number of samples rendered, or -1.
template <typename Done>
int samplesUntil (BassVoice& voice, Done done, int limit)
{
    float sample = 0.0f;

    for (int n = 1; n <= limit; ++n)
    {
        // Checks after each single sample, so the result is the exact sample at which done first
        // holds. limit bounds the loop for a voice that never gets there.
        voice.render (&sample, 1);
        if (done (voice))
            return n;
    }
    return -1;
}

// The sound with the pitch sweep, click and sub switched off, so one sine at the note's pitch is heard.
BassVoice plainSineVoice (double rate)
{
    BassVoice voice = preparedVoice (rate);
    voice.punch = 0.0f;
    voice.sub = 0.0f;
    // A 4 s decay keeps the envelope near full scale over the short windows these tests measure.
    voice.decay = 4.0f;
    return voice;
}

// Output of a held note divided by the envelope that shaped it. The sub, added after the saturation, comes out
// of this as a steady sine. The limiter leaves peaks under its ceiling untouched and only delays them.
std::vector<double> outputOverEnvelope (BassVoice& voice, int note, std::size_t skip, std::size_t count)
{
    voice.noteOn (note, 1.0f, false);
    // The limiter delays the output by lookAhead samples, so the envelope recorded for sample i
    // belongs with out[i + delay].
    const auto delay = static_cast<std::size_t> (voice.lookAhead);
    // delay extra samples are rendered so that the last delayed output exists.
    std::vector<float> out (skip + count + delay);
    std::vector<float> envelopes (out.size());

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        voice.render (&out[i], 1);
        envelopes[i] = voice.envelope;
    }

    std::vector<double> result;
    // skip must cover the start of the attack, where the envelope is zero or tiny and the quotient
    // would blow up.
    for (std::size_t i = skip; i < skip + count; ++i)
        result.push_back (out[i + delay] / envelopes[i]);
    return result;
}

// Amplitude of the component at frequency hz (the window must hold whole cycles of it).
double amplitudeAt (const std::vector<double>& signal, double hz, double rate)
{
    // One bin of a discrete Fourier transform. Correlating with e^(-2πi·hz·t) and scaling by 2/N
    // gives the peak amplitude of a real sine at hz. For example, a sine of amplitude 0.5 gives
    // |sum| = N/4, and the function returns 0.5.
    std::complex<double> sum;
    for (std::size_t i = 0; i < signal.size(); ++i)
        sum += signal[i] * std::polar (1.0, -2.0 * pi * hz * static_cast<double> (i) / rate);
    return 2.0 * std::abs (sum) / static_cast<double> (signal.size());
}
} // namespace

// --- prepare ------------------------------------------------------------------------------------------------

struct RateCase
{
    double rate;
    float expectedRate;
    // About 2 ms of samples, truncated and capped at 256. For example, 44100 gives 88.2, which
    // becomes 88; 176400 would give 352 and is capped.
    int expectedLookAhead;
};

class PrepareRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P (PrepareRateTest, ClampsTheRateAndSizesTheLookAhead)
{
    BassVoice voice;
    // prepare clamps the rate to 8 kHz..384 kHz. Zero, minus infinity and NaN all land on the
    // lower limit, and plus infinity on the upper.
    voice.prepare (GetParam().rate);
    EXPECT_EQ (voice.sampleRate, GetParam().expectedRate);
    EXPECT_EQ (voice.lookAhead, GetParam().expectedLookAhead);
}

INSTANTIATE_TEST_SUITE_P (Rates, PrepareRateTest,
                          ::testing::Values (RateCase { 2000.0, 8000.0f, 16 },
                                             RateCase { 8000.0, 8000.0f, 16 },
                                             RateCase { 44100.0, 44100.0f, 88 },
                                             RateCase { 48000.0, 48000.0f, 96 },
                                             RateCase { 96000.0, 96000.0f, 192 },
                                             RateCase { 176400.0, 176400.0f, 256 },
                                             RateCase { 192000.0, 192000.0f, 256 },
                                             RateCase { 500000.0, 384000.0f, 256 },
                                             RateCase { 0.0, 8000.0f, 16 },
                                             RateCase { -static_cast<double> (infinity), 8000.0f, 16 },
                                             RateCase { static_cast<double> (infinity), 384000.0f, 256 },
                                             RateCase { static_cast<double> (notANumber), 8000.0f, 16 }));

// The clamped rate is what gets stored, so a voice prepared outside the range must render the same
// samples, bit for bit, as one prepared at the limit.
TEST (PrepareTest, RatesOutsideTheRangeSoundExactlyLikeTheirLimit)
{
    const std::pair<double, double> pairs[] = { { 2000.0, 8000.0 }, { 500000.0, 384000.0 } };

    for (const auto& [outside, limit] : pairs)
    {
        SCOPED_TRACE (outside);
        BassVoice a = preparedVoice (outside);
        BassVoice b = preparedVoice (limit);
        a.noteOn (36, 1.0f, false);
        b.noteOn (36, 1.0f, false);
        EXPECT_EQ (renderSamples (a, 4000), renderSamples (b, 4000));
    }
}

TEST (PrepareTest, SilencesTheVoiceResetsTheLimiterAndKeepsTheSoundValues)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.tune = 3.0f;
    voice.decay = 2.0f;
    voice.tone = 900.0f;
    voice.noteOn (50, 1.0f, false);
    // A slide on top of a strike leaves pitch, glide and level mid-change, so the reset below
    // starts from a busy state.
    voice.noteOn (55, 1.0f, true);
    renderSamples (voice, 3000);

    // Preparing at a new rate must drop all playing state but keep the owner's sound values, and
    // it must recompute toneCoeff from the kept tone.
    voice.prepare (44100.0);

    EXPECT_FALSE (voice.active);
    EXPECT_FALSE (voice.gate);
    EXPECT_EQ (voice.note, -1);
    EXPECT_EQ (voice.pitch, 60.0f);
    EXPECT_EQ (voice.targetPitch, 60.0f);
    EXPECT_EQ (voice.glideStep, 0.0f);
    EXPECT_EQ (voice.envelope, 0.0f);
    EXPECT_EQ (voice.lowpass1, 0.0f);
    EXPECT_EQ (voice.lowpass2, 0.0f);
    EXPECT_EQ (voice.limiterGain, 1.0f);
    EXPECT_EQ (voice.sampleCount, 0);
    EXPECT_EQ (voice.queueHead, voice.queueTail);
    EXPECT_EQ (voice.delayIndex, 0);

    EXPECT_EQ (voice.tune, 3.0f);
    EXPECT_EQ (voice.decay, 2.0f);
    EXPECT_EQ (voice.tone, 900.0f);
    // 1 - exp(-2π·900/44100) ≈ 0.120 is the coefficient for the new rate, which shows that prepare
    // reran the tone calculation.
    EXPECT_NEAR (voice.toneCoeff, 1.0 - std::exp (-2.0 * pi * 900.0 / 44100.0), 1e-5);

    // The old note's samples waiting in the delay line are gone.
    for (float sample : renderSamples (voice, 1000))
        ASSERT_EQ (sample, 0.0f);
}

// --- tone -----------------------------------------------------------------------------------------------------

struct ToneCase
{
    double rate;
    float tone;
    // 1 - exp(-2π·min(tone, 0.45·rate)/rate). For example, 200 Hz at 48 kHz gives 1 -
    // exp(-0.02618) ≈ 0.02584.
    double expectedCoeff;
};

class ToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P (ToneTest, CoefficientFollowsTheCutoffCappedAt045TimesTheRate)
{
    BassVoice voice;
    voice.prepare (GetParam().rate);
    voice.tone = GetParam().tone;
    voice.updateTone();
    EXPECT_NEAR (voice.toneCoeff, GetParam().expectedCoeff, 1e-4);
}

// At 8 kHz the cap is 3600 Hz, so 8000 and 3600 give the same 0.9408, while 3000 lies below the
// cap. At 384 kHz, 8000 Hz gives 1 - exp(-0.1309) ≈ 0.1227.
INSTANTIATE_TEST_SUITE_P (Cutoffs, ToneTest,
                          ::testing::Values (ToneCase { 48000.0, 8000.0f, 0.6491 },
                                             ToneCase { 48000.0, 200.0f, 0.025840 },
                                             ToneCase { 8000.0, 8000.0f, 0.9408 }, // capped at 3600 Hz
                                             ToneCase { 8000.0, 3600.0f, 0.9408 },
                                             ToneCase { 8000.0, 3000.0f, 0.9052 },
                                             ToneCase { 384000.0, 8000.0f, 0.12269 }));

TEST (DefaultsTest, GiveTheCleanSound)
{
    BassVoice voice;
    voice.prepare (48000.0);
    voice.setDefaults();

    EXPECT_EQ (voice.tune, 0.0f);
    EXPECT_EQ (voice.glide, 80.0f);
    EXPECT_EQ (voice.decay, 1.2f);
    EXPECT_EQ (voice.punch, 35.0f);
    EXPECT_EQ (voice.drive, 0.0f);
    EXPECT_EQ (voice.tone, 8000.0f);
    EXPECT_EQ (voice.sub, 15.0f);
    // Matches 1 - exp(-2π·8000/48000), so setDefaults also updates the coefficient for the default
    // tone.
    EXPECT_NEAR (voice.toneCoeff, 0.6491, 1e-4);
}

// --- noteOn input cleaning ------------------------------------------------------------------------------------

struct CleaningCase
{
    std::string name;
    int note;
    float level;
    int expectedNote;
    float expectedLevel;
};

class NoteOnCleaningTest : public ::testing::TestWithParam<CleaningCase> {};

TEST_P (NoteOnCleaningTest, PlaysTheCleanedNoteAndLevel)
{
    const CleaningCase& c = GetParam();
    BassVoice voice = preparedVoice (48000.0);

    voice.noteOn (c.note, c.level, false);

    EXPECT_EQ (voice.note, c.expectedNote);
    EXPECT_EQ (voice.pitch, static_cast<float> (c.expectedNote));
    EXPECT_FLOAT_EQ (voice.targetLevel, c.expectedLevel);
    EXPECT_FLOAT_EQ (voice.level, c.expectedLevel) << "a strike from silence takes its level at once";

    // The gate closing on noteOff of the cleaned note shows that the clamped value, not the raw
    // input, was stored as the sounding note.
    voice.noteOff (c.expectedNote);
    EXPECT_FALSE (voice.gate) << "the cleaned note is the sounding note";
}

// Levels above 1 are read as a velocity over 127 and capped at 1, so 100 gives 100/127 and 1000
// gives 1, while exactly 1 stays a level. Non-finite levels become 0.8, negative ones 0, and notes
// are clamped to 0..127.
INSTANTIATE_TEST_SUITE_P (Inputs, NoteOnCleaningTest,
                          ::testing::Values (CleaningCase { "NaNLevel", 40, notANumber, 40, 0.8f },
                                             CleaningCase { "InfiniteLevel", 40, infinity, 40, 0.8f },
                                             CleaningCase { "MinusInfiniteLevel", 40, -infinity, 40, 0.8f },
                                             CleaningCase { "VelocityLevel", 40, 100.0f, 40, 100.0f / 127.0f },
                                             CleaningCase { "HugeVelocity", 40, 1000.0f, 40, 1.0f },
                                             CleaningCase { "FullLevel", 40, 1.0f, 40, 1.0f },
                                             CleaningCase { "NegativeLevel", 40, -1.0f, 40, 0.0f },
                                             CleaningCase { "NoteAboveRange", 200, 0.5f, 127, 0.5f },
                                             CleaningCase { "NoteBelowRange", -3, 0.5f, 0, 0.5f }),
                          [] (const auto& info) { return info.param.name; });

// --- strikes --------------------------------------------------------------------------------------------------

struct AttackCase
{
    double rate;
    int expectedSamples; // 2 ms, rounded up
};

class StrikeAttackTest : public ::testing::TestWithParam<AttackCase> {};

TEST_P (StrikeAttackTest, RisesToFullEnvelopeInTwoMilliseconds)
{
    BassVoice voice = preparedVoice (GetParam().rate);
    voice.noteOn (40, 1.0f, false);

    // The attack ends when attacking turns false; rendering single samples finds the exact sample.
    const int samples = samplesUntil (voice, [] (const BassVoice& v) { return ! v.attacking; }, 10000);

    // Summing the float step may take one sample more than the exact count.
    EXPECT_GE (samples, GetParam().expectedSamples);
    EXPECT_LE (samples, GetParam().expectedSamples + 1);
    // The attack ends exactly on full scale, with no overshoot.
    EXPECT_EQ (voice.envelope, 1.0f);

    float sample = 0.0f;
    voice.render (&sample, 1);
    EXPECT_LT (voice.envelope, 1.0f) << "the decay follows the attack";
}

// 2 ms is 88.2 samples at 44.1 kHz, rounded up to 89; the counts 16, 96 and 384 are exact.
INSTANTIATE_TEST_SUITE_P (Rates, StrikeAttackTest,
                          ::testing::Values (AttackCase { 8000.0, 16 }, AttackCase { 44100.0, 89 },
                                             AttackCase { 48000.0, 96 }, AttackCase { 192000.0, 384 }));

TEST (StrikeTest, FromSilenceStartsThePitchSweepAndClickScaledByPunch)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (40, 1.0f, false);

    EXPECT_TRUE (voice.active);
    EXPECT_TRUE (voice.gate);
    EXPECT_TRUE (voice.attacking);
    EXPECT_EQ (voice.phase, 0.0f);
    EXPECT_EQ (voice.subPhase, 0.0f);
    EXPECT_EQ (voice.envelope, 0.0f);
    EXPECT_EQ (voice.pitch, 40.0f);
    EXPECT_FLOAT_EQ (voice.pitchEnv, 3.5f); // punch 35 % of 10 semitones
    EXPECT_FLOAT_EQ (voice.clickLevel, 0.175f);

    // The click fades with 1.5 ms, the sweep with 30 ms.
    renderSamples (voice, 72);
    // After one time constant, 72 samples or 1.5 ms at 48 kHz, a one-pole fade has fallen to 1/e
    // of its start.
    EXPECT_NEAR (voice.clickLevel, 0.175 / e, 1e-3);
    // Brings the total to 1440 samples, 30 ms, which is one time constant of the sweep.
    renderSamples (voice, 1440 - 72);
    EXPECT_NEAR (voice.pitchEnv, 3.5 / e, 1e-3);
}

TEST (StrikeTest, SecondStrikeKeepsPhasesAndRestartsTheAttackFromTheCurrentEnvelope)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (40, 1.0f, false);
    renderSamples (voice, 3000);

    // A copy taken before the restrike, to show which fields it leaves alone.
    const BassVoice before = voice;
    voice.noteOn (43, 0.5f, false);

    EXPECT_EQ (voice.phase, before.phase);
    EXPECT_EQ (voice.subPhase, before.subPhase);
    EXPECT_EQ (voice.envelope, before.envelope);
    EXPECT_EQ (voice.level, 1.0f) << "the level glides to the new one instead of jumping";
    EXPECT_TRUE (voice.attacking);
    EXPECT_EQ (voice.pitch, 43.0f);
    EXPECT_FLOAT_EQ (voice.pitchEnv, 3.5f);
    EXPECT_FLOAT_EQ (voice.clickLevel, 0.175f);
    EXPECT_EQ (voice.clickPhase, 0.0f);

    // A restrike still takes about the 2 ms attack, 96 samples at 48 kHz, even though the envelope
    // starts above zero; the range allows one sample either way.
    const int attack = samplesUntil (voice, [] (const BassVoice& v) { return ! v.attacking; }, 1000);
    EXPECT_GE (attack, 95);
    EXPECT_LE (attack, 97);

    // 5 ms after the strike the level has moved 63 % of the way from 1 to 0.5.
    renderSamples (voice, 240 - attack);
    EXPECT_NEAR (voice.level, 0.5 + 0.5 / e, 1e-3);
}

// --- slides ---------------------------------------------------------------------------------------------------

TEST (SlideTest, WithoutGlideTimeJumpsToThePitchAndLeavesTheRestAlone)
{
    for (float glide : { 0.0f, 0.01f }) // 0.01 ms is less than one sample at 48 kHz
    {
        SCOPED_TRACE (glide);
        BassVoice voice = preparedVoice (48000.0);
        voice.glide = glide;
        voice.noteOn (40, 1.0f, false);
        renderSamples (voice, 500);

        const BassVoice before = voice;
        // A slide on a sounding voice with no usable glide time changes only pitch, note and
        // targetLevel; the level then follows targetLevel, and envelope, click and phase keep
        // running as they were.
        voice.noteOn (45, 0.7f, true);

        EXPECT_EQ (voice.pitch, 45.0f);
        EXPECT_EQ (voice.glideStep, 0.0f);
        EXPECT_EQ (voice.note, 45);
        EXPECT_EQ (voice.targetLevel, 0.7f);
        EXPECT_EQ (voice.level, before.level);
        EXPECT_EQ (voice.envelope, before.envelope);
        EXPECT_EQ (voice.attacking, before.attacking);
        EXPECT_EQ (voice.pitchEnv, before.pitchEnv);
        EXPECT_EQ (voice.clickLevel, before.clickLevel);
        EXPECT_EQ (voice.clickPhase, before.clickPhase);
        EXPECT_EQ (voice.phase, before.phase);
    }
}

struct GlideCase
{
    double rate;
    float glideMs;
    int from;
    int to;
    // The whole glide in samples: 80 ms at 48 kHz is 3840, 300 ms at 44.1 kHz is 13230, and 10 ms
    // at 8 kHz is 80.
    int expectedSamples;
};

class GlideTest : public ::testing::TestWithParam<GlideCase> {};

TEST_P (GlideTest, ReachesTheNewPitchAfterTheGlideTime)
{
    const GlideCase& c = GetParam();
    BassVoice voice = preparedVoice (c.rate);
    voice.glide = c.glideMs;
    voice.noteOn (c.from, 1.0f, false);
    // 200 samples takes the voice past the attack at every listed rate before the slide.
    renderSamples (voice, 200);

    const float pitchEnvBefore = voice.pitchEnv;
    voice.noteOn (c.to, 1.0f, true);
    EXPECT_FALSE (voice.attacking) << "a slide does not strike";
    // A slide leaves the pitch sweep where it was rather than restarting it.
    EXPECT_EQ (voice.pitchEnv, pitchEnvBefore);

    std::vector<float> pitches; // after each sample of the glide
    // Stops when glideStep returns to zero, which marks the end of the slide. The size bound keeps
    // a glide that never ends from looping forever.
    for (float sample = 0.0f; voice.glideStep != 0.0f && pitches.size() < 100000u;)
    {
        voice.render (&sample, 1);
        pitches.push_back (voice.pitch);
    }
    const int samples = static_cast<int> (pitches.size());

    // Each float addition of the step may be off by half a unit in the last place of the pitch; over the glide
    // that drifts the arrival by up to this many samples either way.
    const float highest = static_cast<float> (std::max (c.from, c.to));
    const double halfUlp = 0.5 * (std::nextafter (highest, 1000.0f) - highest);
    const double step = std::abs (c.to - c.from) / static_cast<double> (c.expectedSamples);
    // For 40 to 45 at 48 kHz, halfUlp is 2^-19 ≈ 1.9e-6 for pitches in 32..64 and step is 5/3840 ≈
    // 0.0013, so drift ≈ 3840·1.9e-6/0.0013 + 1 ≈ 6.6 samples.
    const double drift = c.expectedSamples * halfUlp / step + 1.0;
    EXPECT_NEAR (samples, c.expectedSamples, drift);
    EXPECT_EQ (voice.pitch, static_cast<float> (c.to));
    // The pitch moves one way only, with no overshoot, whichever direction the slide takes.
    EXPECT_TRUE (c.to > c.from ? std::is_sorted (pitches.begin(), pitches.end())
                              : std::is_sorted (pitches.rbegin(), pitches.rend()));
    // pitches[k] is the pitch after k + 1 samples, so this index is the midpoint of a linear
    // glide. For example, sample 1920 of 3840 should be 42.5 for 40 to 45.
    EXPECT_NEAR (pitches[static_cast<std::size_t> (c.expectedSamples / 2 - 1)], 0.5 * (c.from + c.to), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Slides, GlideTest,
                          ::testing::Values (GlideCase { 48000.0, 80.0f, 40, 45, 3840 },
                                             GlideCase { 48000.0, 80.0f, 45, 40, 3840 },
                                             GlideCase { 44100.0, 300.0f, 28, 40, 13230 },
                                             GlideCase { 8000.0, 10.0f, 60, 59, 80 }));

// A slide with nothing sounding has no pitch to glide from, so it strikes with the full sweep and
// no glide.
TEST (SlideTest, OnASilentVoiceStrikes)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (45, 1.0f, true);

    EXPECT_TRUE (voice.active);
    EXPECT_TRUE (voice.attacking);
    EXPECT_EQ (voice.pitch, 45.0f);
    EXPECT_EQ (voice.glideStep, 0.0f);
    EXPECT_FLOAT_EQ (voice.pitchEnv, 3.5f);
}

TEST (SlideTest, OnAReleasedVoiceReopensTheGateAndDecaysAtTheDecayRate)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (40, 1.0f, false);
    renderSamples (voice, 500);
    voice.noteOff (40);
    renderSamples (voice, 100);

    // The envelope's ratio across one sample; a constant exponential fall gives the same factor on
    // every sample.
    const auto fallPerSample = [&voice]
    {
        const float before = voice.envelope;
        renderSamples (voice, 1);
        return voice.envelope / before;
    };

    // 0.001^(1/1440) is the per-sample factor that reaches -60 dB after 1440 samples, which is 30
    // ms at 48 kHz.
    EXPECT_NEAR (fallPerSample(), std::pow (0.001, 1.0 / (0.03 * 48000.0)), 1e-6) << "-60 dB in 30 ms";

    // A slide after a release reopens the gate without restarting the attack, so the fall switches
    // from the release rate to the default 1.2 s decay rate.
    voice.noteOn (45, 1.0f, true);
    EXPECT_TRUE (voice.gate);
    EXPECT_FALSE (voice.attacking);
    EXPECT_NEAR (fallPerSample(), std::pow (0.001, 1.0 / (1.2 * 48000.0)), 1e-6) << "-60 dB in 1.2 s";
}

// --- note-offs ------------------------------------------------------------------------------------------------

struct NoteEvent
{
    bool isNoteOn;
    int note;
    // Only read for note-ons, where it picks a slide over a strike.
    bool slide;
};

namespace
{
NoteEvent strike (int note) { return { true, note, false }; }
NoteEvent slideTo (int note) { return { true, note, true }; }
NoteEvent release (int note) { return { false, note, false }; }
} // namespace

struct NoteOffCase
{
    std::string name;
    std::vector<NoteEvent> events;
    bool gateOpen;
};

class NoteOffTest : public ::testing::TestWithParam<NoteOffCase> {};

TEST_P (NoteOffTest, ReleasesOnlyTheSoundingNoteOrAll)
{
    BassVoice voice = preparedVoice (48000.0);

    for (const NoteEvent& event : GetParam().events)
    {
        if (event.isNoteOn)
            voice.noteOn (event.note, 1.0f, event.slide);
        else
            voice.noteOff (event.note);
        // 300 samples between events keeps the voice active, because even a release has covered
        // only part of its 30 ms fall by then.
        renderSamples (voice, 300);
    }

    EXPECT_EQ (voice.gate, GetParam().gateOpen);
    EXPECT_TRUE (voice.active);
}

// noteOff releases only the note now sounding, so after a slide or a restrike the earlier note's
// release is ignored. Any negative note releases everything, and a clamped strike is released by
// its clamped value.
INSTANTIATE_TEST_SUITE_P (Sequences, NoteOffTest,
                          ::testing::Values (
                              NoteOffCase { "SameNote", { strike (40), release (40) }, false },
                              NoteOffCase { "OtherNote", { strike (40), release (41) }, true },
                              NoteOffCase { "NoteSlidFrom", { strike (40), slideTo (45), release (40) }, true },
                              NoteOffCase { "NoteSlidTo", { strike (40), slideTo (45), release (40), release (45) }, false },
                              NoteOffCase { "EarlierStrike", { strike (40), strike (43), release (40) }, true },
                              NoteOffCase { "AllNotes", { strike (40), release (-1) }, false },
                              NoteOffCase { "AllNotesAfterSlide", { strike (40), slideTo (45), release (-7) }, false },
                              NoteOffCase { "ClampedNote", { strike (200), release (127) }, false }),
                          [] (const auto& info) { return info.param.name; });

// --- envelope -------------------------------------------------------------------------------------------------

class ReleaseTest : public ::testing::TestWithParam<int> {};

TEST_P (ReleaseTest, FallsSixtyDecibelsIn30MillisecondsThenGoesSilent)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (40, 1.0f, false);
    renderSamples (voice, GetParam());
    voice.noteOff (40);
    // The envelope at the moment of release, so the fall is measured from wherever the attack or
    // decay had reached.
    const float released = voice.envelope;

    renderSamples (voice, 1440);
    EXPECT_TRUE (voice.active);
    // After 1440 samples, 30 ms at 48 kHz, the envelope stands at 0.001 of its value at release.
    EXPECT_NEAR (voice.envelope / released, 0.001, 1e-5);

    const int more = samplesUntil (voice, [] (const BassVoice& v) { return ! v.active; }, 2000);
    // more > 0 means the voice went silent within the 2000 extra samples.
    EXPECT_GT (more, 0);
    EXPECT_LE (1440 + more, 2880) << "-120 dB is reached within 60 ms";
    // Going silent also clears both filter states, so nothing from the old note is left in them.
    EXPECT_EQ (voice.lowpass1, 0.0f);
    EXPECT_EQ (voice.lowpass2, 0.0f);

    // The limiter keeps running while silent, so the delayed tail drains and only zeros follow.
    renderSamples (voice, voice.lookAhead);
    for (float sample : renderSamples (voice, 2000))
        ASSERT_EQ (sample, 0.0f);
}

// Released in the attack, and in the decay.
INSTANTIATE_TEST_SUITE_P (HeldFor, ReleaseTest, ::testing::Values (10, 2000));

struct DecayCase
{
    float decay;
    float effectiveDecay; // floored at 0.1 s
};

class HeldNoteTest : public ::testing::TestWithParam<DecayCase> {};

TEST_P (HeldNoteTest, FallsSilentAfterTwiceTheDecayTime)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.decay = GetParam().decay;
    voice.noteOn (40, 1.0f, false);
    // Counting starts at the end of the attack, so decaySamples covers the decay alone.
    samplesUntil (voice, [] (const BassVoice& v) { return ! v.attacking; }, 1000);

    // For example, 1.2 s is 57600 samples. 0.01 s is floored and runs like 0.1 s, which is 4800
    // samples.
    const int decaySamples = static_cast<int> (std::lround (GetParam().effectiveDecay * 48000.0));
    renderSamples (voice, decaySamples);
    EXPECT_NEAR (voice.envelope, 0.001, 2e-5) << "-60 dB after the decay time";

    const int more = samplesUntil (voice, [] (const BassVoice& v) { return ! v.active; }, 3 * decaySamples);
    // A fall that reaches -60 dB in the decay time reaches -120 dB in twice that time, and that is
    // where the voice goes silent; 0.5 % slack covers rounding.
    EXPECT_NEAR (decaySamples + more, 2 * decaySamples, 0.005 * decaySamples);
    EXPECT_TRUE (voice.gate) << "the gate stays open; the note is simply over";

    // The limiter's delay drains first. Then releasing the already silent voice must neither
    // restart it nor produce output.
    renderSamples (voice, voice.lookAhead);
    voice.noteOff (40);
    for (float sample : renderSamples (voice, 1000))
        ASSERT_EQ (sample, 0.0f);
    EXPECT_FALSE (voice.active);
}

INSTANTIATE_TEST_SUITE_P (Decays, HeldNoteTest,
                          ::testing::Values (DecayCase { 0.01f, 0.1f }, DecayCase { 0.1f, 0.1f },
                                             DecayCase { 0.5f, 0.5f }, DecayCase { 1.2f, 1.2f }));

// --- sound ----------------------------------------------------------------------------------------------------

struct PitchCase
{
    int note;
    float tune;
    int expectedHz;
};

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P (PitchTest, SoundsAtTheNotesFrequencyShiftedByTune)
{
    BassVoice voice = plainSineVoice (48000.0);
    voice.tune = GetParam().tune;
    voice.noteOn (GetParam().note, 1.0f, false);

    // One second of output after the look-ahead delay plus one sample, so the count of upward zero
    // crossings is the frequency in Hz, within one.
    const std::vector<float> out = renderSamples (voice, 48000 + voice.lookAhead + 1);
    int rises = 0;
    for (std::size_t i = static_cast<std::size_t> (voice.lookAhead) + 1; i < out.size(); ++i)
        rises += (out[i - 1] <= 0.0f && out[i] > 0.0f) ? 1 : 0;

    EXPECT_NEAR (rises, GetParam().expectedHz, 1);
}

// Tune shifts the pitch in semitones, so 57 + 12 and 81 - 12 both sound at note 69, 440 Hz.
INSTANTIATE_TEST_SUITE_P (Notes, PitchTest,
                          ::testing::Values (PitchCase { 69, 0.0f, 440 }, PitchCase { 57, 0.0f, 220 },
                                             PitchCase { 45, 0.0f, 110 }, PitchCase { 57, 12.0f, 440 },
                                             PitchCase { 81, -12.0f, 440 }));

class DriveTest : public ::testing::TestWithParam<float> {};

TEST_P (DriveTest, AFullScaleSineComesOutAtFullScaleWhateverTheDrive)
{
    BassVoice voice = plainSineVoice (48000.0);
    voice.drive = GetParam();

    voice.noteOn (69, 1.0f, false);

    // The 5 ms after the attack, where the envelope is still within 1 % of full scale.
    const std::vector<float> out = renderSamples (voice, voice.lookAhead + 96 + 240);
    float peak = 0.0f;
    for (std::size_t i = static_cast<std::size_t> (voice.lookAhead) + 96; i < out.size(); ++i)
        peak = std::max (peak, std::fabs (out[i]));

    // Full scale is the output gain 0.56 without sub, less a fraction of a percent for the decay and the tone
    // filters. Without the normalisation, drive 0 would peak at 0.56 x tanh (1) = 0.43.
    EXPECT_NEAR (peak, 0.56, 0.006);
}

INSTANTIATE_TEST_SUITE_P (Drives, DriveTest, ::testing::Values (0.0f, 50.0f, 100.0f));

struct SubCase
{
    float sub;
    double expectedOutputScale;
    double expectedSubAmplitude;
};

class SubTest : public ::testing::TestWithParam<SubCase> {};

TEST_P (SubTest, AddsAnOctaveBelowAndScalesTheMixDown)
{
    // 4800 samples at 48 kHz hold exactly 44 cycles of 440 Hz and 22 of the sub at 220 Hz.
    BassVoice reference = plainSineVoice (48000.0);
    const std::vector<double> withoutSub = outputOverEnvelope (reference, 69, 200, 4800);

    BassVoice voice = plainSineVoice (48000.0);
    voice.sub = GetParam().sub;
    const std::vector<double> withSub = outputOverEnvelope (voice, 69, 200, 4800);

    // The ratio of the 440 Hz amplitude with and without sub, times the known 0.56 gain without
    // sub, gives the output gain applied at this sub setting.
    const double outputScale = 0.56 * amplitudeAt (withSub, 440.0, 48000.0) / amplitudeAt (withoutSub, 440.0, 48000.0);
    EXPECT_NEAR (outputScale, GetParam().expectedOutputScale, 0.002);
    EXPECT_NEAR (amplitudeAt (withSub, 220.0, 48000.0), GetParam().expectedSubAmplitude, 0.002);
}

// Sub 0 must match the reference gain and carry no 220 Hz component; higher sub settings scale the
// whole mix down.
INSTANTIATE_TEST_SUITE_P (Subs, SubTest,
                          ::testing::Values (SubCase { 0.0f, 0.56, 0.0 }, SubCase { 15.0f, 0.5, 0.06 },
                                             SubCase { 100.0f, 0.56 / 1.8, 0.8 * 0.56 / 1.8 }));

TEST (OutputTest, StaysFiniteAndWithinTheClampAtTheExtremes)
{
    for (double rate : { 8000.0, 48000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        BassVoice voice = preparedVoice (rate);
        voice.drive = 100.0f;
        voice.sub = 100.0f;
        voice.punch = 100.0f;
        voice.decay = 4.0f;
        voice.glide = 300.0f;

        float loudest = 0.0f;
        // Three strike-then-slide pairs at extreme settings: note 0 tuned down an octave sliding
        // to 127, 127 tuned up sliding to 0, and 24 to 103. The voice is not prepared again
        // between pairs.
        for (const auto& [note, tune] : { std::pair { 0, -12.0f }, std::pair { 127, 12.0f }, std::pair { 24, 0.0f } })
        {
            voice.tune = tune;
            voice.noteOn (note, 1.0f, false);
            voice.noteOn (127 - note, 1.0f, true);

            for (float sample : renderSamples (voice, 20000))
            {
                ASSERT_TRUE (std::isfinite (sample));
                ASSERT_LE (std::fabs (sample), BassVoice::outputClamp);
                loudest = std::max (loudest, std::fabs (sample));
            }
        }
        // A loud peak shows the clamp was checked against real output, not against silence.
        EXPECT_GT (loudest, 0.5f);
    }
}

TEST (OutputTest, ANonFiniteSampleIsSilencedBeforeTheLimiter)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.tune = notANumber; // the owner never writes this; the voice must still not pass it on
    voice.noteOn (40, 1.0f, false);

    for (float sample : renderSamples (voice, 2000))
        ASSERT_EQ (sample, 0.0f);
    // A limiter gain still at 1 shows the NaN never reached the limiter.
    EXPECT_EQ (voice.limiterGain, 1.0f);
}

// --- render ---------------------------------------------------------------------------------------------------

class EmptyRenderTest : public ::testing::TestWithParam<int> {};

TEST_P (EmptyRenderTest, ChangesNothingNotEvenTheLimiter)
{
    BassVoice voice = preparedVoice (48000.0);
    voice.noteOn (40, 1.0f, false);
    renderSamples (voice, 50); // mid-attack, limiter holding samples

    unsigned char before[sizeof (BassVoice)];
    // A byte snapshot of the whole voice; any change to a field, including the limiter queue,
    // shows up in the compare.
    std::memcpy (before, &voice, sizeof voice);
    float out[4] = { 7.0f, 7.0f, 7.0f, 7.0f };

    voice.render (out, GetParam());

    EXPECT_EQ (std::memcmp (before, &voice, sizeof voice), 0);
    for (float sample : out)
        EXPECT_EQ (sample, 7.0f);
}

// Zero and negative counts, down to INT_MIN, must leave both the voice and the buffer untouched.
INSTANTIATE_TEST_SUITE_P (Counts, EmptyRenderTest, ::testing::Values (0, -1, INT_MIN));

class SplitRenderTest : public ::testing::TestWithParam<int> {};

TEST_P (SplitRenderTest, GivesTheSameSamplesWhateverTheBlockSize)
{
    const auto play = [] (int blockSize)
    {
        BassVoice voice = preparedVoice (44100.0);
        voice.decay = 0.3f;
        std::vector<float> out (30000);

        // Events are applied only at the start of a block, so each must fall on a block boundary
        // to land on the same sample.
        for (int start = 0; start < 30000; start += blockSize)
        {
            if (start == 0)
                voice.noteOn (36, 1.0f, false);
            if (start == 6000)
                voice.noteOn (43, 0.8f, true);
            if (start == 12000)
                voice.noteOff (43);
            voice.render (out.data() + start, std::min (blockSize, 30000 - start));
        }
        return out;
    };

    // Every block size divides the event positions, so the events land on the same samples.
    EXPECT_EQ (play (GetParam()), play (1000));
}

// Each size divides 6000, 12000 and 30000; for example, 125 goes 48, 96 and 240 times, so no block
// straddles an event.
INSTANTIATE_TEST_SUITE_P (BlockSizes, SplitRenderTest, ::testing::Values (1, 8, 125, 500, 3000));
