/*
 * Implements the monophonic bass voice sample by sample. prepare derives the per-rate coefficients
 * and resets all state. noteOn either strikes, restarting attack, pitch sweep and click, or starts
 * a linear glide, and noteOff drops the gate. render advances pitch, envelope, click, saturation,
 * sub and two one-pole low-passes and passes every sample through limit. limit delays the signal
 * by lookAhead samples while a monotonic queue of wanted gains, stamped with sampleCount, gives
 * the smallest gain of the window, so the gain falls before a peak leaves the delay line. Sound
 * values are read once per render call, and a new tone needs updateTone.
 */
#include "Voicebw.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float silenceThreshold = 1.0e-6f; // envelope below which the voice stops sounding
constexpr float denormalThreshold = 1.0e-20f;

int nextSlot (int slot)
{
    return slot + 1 == BassVoice::queueSize ? 0 : slot + 1;
}

int previousSlot (int slot)
{
    return slot == 0 ? BassVoice::queueSize - 1 : slot - 1;
}

/** Single-precision hyperbolic tangent, within a few units in the last place of std::tanh and several
    times faster than glibc's (which goes through expm1f): an odd Taylor polynomial near 0, the
    exponential form elsewhere, and the float limit of ±1 beyond 9. */
float fastTanh (float x)
{
    const float magnitude = std::fabs (x);

    if (magnitude < 0.3f)
    {
        const float x2 = x * x;
        const float series = -1382.0f / 155925.0f + x2 * (21844.0f / 6081075.0f);
        return x + x * x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f
                                            + x2 * (62.0f / 2835.0f + x2 * series))));
    }

    // Written negated so that NaN and infinities land here too: NaN passes through, ±infinity
    // gives ±1.
    if (! (magnitude < 9.0f))
        return std::isnan (x) ? x : std::copysign (1.0f, x);

    // tanh(m) = 1 − 2 / (e^(2m) + 1), which cannot overflow for m < 9; for m = 1: 1 − 2 / 8.389 ≈
    // 0.7616.
    const float result = 1.0f - 2.0f / (std::exp (2.0f * magnitude) + 1.0f);
    return std::copysign (result, x);
}

float flushTiny (float value)
{
    // Keeps the filter states, which decay toward zero, out of denormal range.
    return std::fabs (value) < denormalThreshold ? 0.0f : value;
}
} // namespace

double BassVoice::clampRate (double rate)
{
    // Written so that a rate that is not a number lands on the lowest rate instead of poisoning every coefficient.
    return rate >= 8000.0 ? std::min (rate, 384000.0) : 8000.0;
}

void BassVoice::prepare (double rate)
{
    sampleRate = static_cast<float> (clampRate (rate));

    // 2 ms of samples: 96 at 48 kHz; 768 at 384 kHz is capped to 256, and 16 at 8 kHz stays above
    // the floor of 8.
    const auto twoMilliseconds = static_cast<std::int32_t> (sampleRate * 0.002f);
    lookAhead = std::clamp (twoMilliseconds, std::int32_t { 8 }, std::int32_t { maxLookAhead });
    // exp(−4.6) ≈ 0.01, so the gain covers about 99 % of a drop within lookAhead samples, before
    // the peak leaves the delay; release and level smoothing use time constants of 80 ms and 5 ms.
    limiterAttackCoeff = 1.0f - std::exp (-4.6f / static_cast<float> (lookAhead));
    limiterReleaseCoeff = 1.0f - std::exp (-1.0f / (sampleRate * 0.08f));
    levelCoeff = 1.0f - std::exp (-1.0f / (sampleRate * 0.005f));

    active = false;
    gate = false;
    attacking = false;
    note = -1;
    envelope = attackStep = 0.0f;
    phase = subPhase = clickPhase = 0.0f;
    clickLevel = pitchEnv = 0.0f;
    pitch = targetPitch = 60.0f;
    glideStep = level = targetLevel = 0.0f;
    lowpass1 = lowpass2 = 0.0f;

    // updateTone needs the sampleRate set above.
    resetLimiter();
    updateTone();
}

void BassVoice::resetLimiter()
{
    delayIndex = 0;
    queueHead = 0;
    queueTail = 0;
    sampleCount = 0;
    limiterGain = 1.0f;
    std::fill (std::begin (delayLine), std::end (delayLine), 0.0f);
    std::fill (std::begin (queueStamps), std::end (queueStamps), std::int64_t { 0 });
    std::fill (std::begin (queueGains), std::end (queueGains), 1.0f);
}

void BassVoice::setDefaults()
{
    tune = 0.0f;
    glide = 80.0f;
    decay = 1.2f;
    punch = 35.0f;
    drive = 0.0f;
    tone = 8000.0f;
    sub = 15.0f;
    updateTone();
}

void BassVoice::updateTone()
{
    // One-pole coefficient 1 − exp(−2π·fc/fs): 8 kHz at 48 kHz gives about 0.649.
    const float cutoff = std::min (0.45f * sampleRate, tone);
    toneCoeff = 1.0f - std::exp (-twoPi * cutoff / sampleRate);
}

void BassVoice::noteOn (int newNote, float newLevel, bool slide)
{
    // 100 becomes 100 / 127 ≈ 0.787, 1.0 stays 1.0, and −0.5 clamps to 0.
    if (! std::isfinite (newLevel))
        newLevel = 0.8f;
    else if (newLevel > 1.0f)
        newLevel /= 127.0f;

    newLevel = std::clamp (newLevel, 0.0f, 1.0f);
    newNote = std::clamp (newNote, 0, 127);

    targetLevel = newLevel;
    gate = true;
    note = newNote;

    if (slide && active)
    {
        // Glide from wherever the pitch stands; phases, envelope and attack state carry on.
        targetPitch = static_cast<float> (newNote);
        // Glide time in samples: 80 ms at 48 kHz is 3840, so a 12-semitone rise steps 0.003125 per
        // sample; under one sample the pitch jumps.
        const float steps = glide * 0.001f * sampleRate;

        if (steps >= 1.0f)
        {
            glideStep = (targetPitch - pitch) / steps;
        }
        else
        {
            pitch = targetPitch;
            glideStep = 0.0f;
        }
        return;
    }

    strike (newLevel);
}

void BassVoice::strike (float newLevel)
{
    // A silent voice starts fresh; a sounding one keeps phase, envelope and level, so the attack
    // ramps from the present envelope.
    if (! active)
    {
        phase = subPhase = 0.0f;
        envelope = 0.0f;
        level = newLevel;
        glideStep = 0.0f;
    }

    pitch = targetPitch = static_cast<float> (note);
    active = true;

    // Spreads the remaining rise over 2 ms: at 48 kHz from 0 each step is 1/96 ≈ 0.0104, from 0.5
    // half that.
    attackStep = (1.0f - envelope) / std::max (0.002f * sampleRate, 1.0f);
    attacking = true;

    // Punch 35 % starts the sweep 3.5 semitones up and the click at 0.175.
    pitchEnv = punch * 0.01f * 10.0f;
    clickLevel = punch * 0.01f * 0.5f;
    clickPhase = 0.0f;
    glideStep = 0.0f;
}

void BassVoice::noteOff (int newNote)
{
    // A negative note releases whatever sounds; an off for another note is ignored, so after a
    // slide only the latest note's off releases.
    if (newNote < 0 || newNote == note)
        gate = false;
}

void BassVoice::render (float* out, int count)
{
    if (count <= 0)
        return;

    // Sound values are read once per call; the costly functions of them are evaluated here, not per sample.
    const float tuneNow = tune;
    const float coeff = toneCoeff;
    const float ln0001 = std::log (0.001f);
    // The envelope falls to 0.001 after decay seconds (floored at 0.1 s), the release after 30 ms;
    // sweep and click decay with 30 ms and 1.5 ms time constants.
    const float decayMul = std::exp (ln0001 / (std::max (decay, 0.1f) * sampleRate));
    const float releaseMul = std::exp (ln0001 / (0.03f * sampleRate));
    const float pitchMul = std::exp (-1.0f / (0.03f * sampleRate));
    const float clickMul = std::exp (-1.0f / (0.0015f * sampleRate));
    const float subMix = sub * 0.01f * 0.8f;
    const float driveAmount = drive * 0.01f;
    // Drive 0 % gives gain 1 and 100 % gives 12; driveNorm maps a body of 1 back to 1.
    const float driveGain = 1.0f + 11.0f * (driveAmount * driveAmount);
    const float driveNorm = 1.0f / fastTanh (driveGain);
    const float outGain = 0.56f / (1.0f + subMix);
    const float clickInc = 2000.0f / sampleRate;

    // The pitch exponent stops changing once the sweep has faded and no glide runs: reuse its increment then.
    float lastExponent = std::numeric_limits<float>::quiet_NaN();
    float inc = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        float x = 0.0f;

        if (active)
        {
            if (glideStep != 0.0f)
            {
                pitch += glideStep;

                if ((glideStep > 0.0f && pitch >= targetPitch) || (glideStep < 0.0f && pitch <= targetPitch))
                {
                    pitch = targetPitch;
                    glideStep = 0.0f;
                }
            }

            pitchEnv *= pitchMul;
            // Pitch 69 with no tune or sweep gives 440 Hz; pitch 36 gives about 65.4 Hz, an
            // increment of about 0.00136 at 48 kHz.
            const float exponent = (tuneNow + pitch + pitchEnv - 69.0f) / 12.0f;

            if (exponent != lastExponent)
            {
                inc = 440.0f * std::exp2 (exponent) / sampleRate;
                lastExponent = exponent;
            }

            phase += inc;
            // floor instead of subtracting 1 also handles an increment of a cycle or more.
            if (phase >= 1.0f)
                phase -= std::floor (phase);

            subPhase += 0.5f * inc;
            if (subPhase >= 1.0f)
                subPhase -= std::floor (subPhase);

            // A released gate overrides an attack still in progress.
            if (! gate)
            {
                envelope *= releaseMul;
                attacking = false;
            }
            else if (attacking)
            {
                envelope += attackStep;
                if (envelope >= 1.0f)
                {
                    envelope = 1.0f;
                    attacking = false;
                }
            }
            else
            {
                envelope *= decayMul;
            }

            // Level glides to targetLevel over about 5 ms, so a slide's new velocity does not
            // jump.
            level += (targetLevel - level) * levelCoeff;

            clickPhase += clickInc;
            if (clickPhase >= 1.0f)
                clickPhase -= 1.0f;

            // A faded click contributes nothing: skip its sine.
            const float click = clickLevel != 0.0f ? std::sin (twoPi * clickPhase) * clickLevel * level : 0.0f;
            clickLevel *= clickMul;

            const float body = (click + std::sin (twoPi * phase) * envelope) * level;

            // The attacking test keeps a fresh strike from stopping before its envelope rises; the
            // filters are zeroed so the next strike starts from rest.
            if (envelope < silenceThreshold && ! attacking)
            {
                active = false;
                lowpass1 = lowpass2 = 0.0f;
            }
            else
            {
                const float s = std::sin (twoPi * subPhase) * subMix * envelope * level
                              + fastTanh (body * driveGain) * driveNorm;

                lowpass1 += (s - lowpass1) * coeff;
                lowpass2 += (lowpass1 - lowpass2) * coeff;
                lowpass1 = flushTiny (lowpass1);
                lowpass2 = flushTiny (lowpass2);

                x = lowpass2 * outGain;
            }
        }

        if (! std::isfinite (x))
            x = 0.0f;

        // Silent samples go through the limiter too, so the delay line drains after the voice
        // stops.
        out[i] = limit (x);
    }
}

float BassVoice::limit (float x)
{
    const float magnitude = std::fabs (x);
    // |x| = 1.7 wants 0.85 / 1.7 = 0.5; anything at or below the ceiling wants 1.
    const float wanted = magnitude > limiterCeiling ? limiterCeiling / magnitude : 1.0f;

    // Keep the queue's gains strictly rising: a newer, smaller or equal gain makes older ones irrelevant.
    while (queueTail != queueHead && queueGains[previousSlot (queueTail)] >= wanted)
        queueTail = previousSlot (queueTail);

    queueStamps[queueTail] = sampleCount;
    queueGains[queueTail] = wanted;
    queueTail = nextSlot (queueTail);

    // Entries older than the window expire; the one just appended always stays, so no emptiness test is needed.
    while (queueStamps[queueHead] <= sampleCount - lookAhead - 1)
        queueHead = nextSlot (queueHead);

    // The rising queue puts the window's smallest wanted gain at the head.
    const float target = queueGains[queueHead];
    limiterGain += (target - limiterGain) * (limiterGain > target ? limiterAttackCoeff : limiterReleaseCoeff);

    // The delayed sample is within the window, so its gain already reflects it and every newer
    // sample.
    const float y = limiterGain * delayLine[delayIndex];
    delayLine[delayIndex] = x;
    if (++delayIndex >= lookAhead)
        delayIndex = 0;

    ++sampleCount;
    // The smoothed gain can lag a sharp peak; the clamp bounds the output regardless.
    return std::clamp (y, -outputClamp, outputClamp);
}
